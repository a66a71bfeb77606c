// Small readers for the compact JSON answers of the commands, enough for the
// tests to pick out one member or count an array's items.
#pragma once

#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace lumerand::test {

// The raw text of the member `key` of the outermost object ("" when absent).
inline std::string json_member(std::string_view object, std::string_view key) {
  const std::string pattern = "\"" + std::string(key) + "\":";
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < object.size(); ++i) {
    const char c = object[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (depth == 1 && object.substr(i, pattern.size()) == pattern) {
      std::size_t end = i + pattern.size();
      int inner = 0;
      bool quoted = false;
      for (; end < object.size(); ++end) {
        const char d = object[end];
        if (quoted) {
          if (d == '\\') ++end;
          else if (d == '"') quoted = false;
          continue;
        }
        if (d == '"') quoted = true;
        else if (d == '[' || d == '{') ++inner;
        else if (d == ']' || d == '}') {
          if (inner == 0) break;
          --inner;
        } else if (d == ',' && inner == 0) break;
      }
      return std::string(object.substr(i + pattern.size(), end - i - pattern.size()));
    }
    if (c == '"') in_string = true;
    else if (c == '{' || c == '[') ++depth;
    else if (c == '}' || c == ']') --depth;
  }
  return "";
}

// The numbers of a flat JSON array of numbers (null reads as NaN).
inline std::vector<double> json_numbers(std::string_view array) {
  std::vector<double> numbers;
  std::string item;
  for (std::size_t i = 1; i + 1 <= array.size(); ++i) {
    const char c = i + 1 == array.size() ? ',' : array[i];
    if (c == ',') {
      if (!item.empty()) numbers.push_back(item == "null" ? std::nan("") : std::strtod(item.c_str(), nullptr));
      item.clear();
    } else {
      item += c;
    }
  }
  return numbers;
}

}  // namespace lumerand::test
