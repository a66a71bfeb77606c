// Shared check of the fuzz targets: a reader's error text ends with
// " at line L column C", with L at least 1.
#pragma once

#include <cstdio>
#include <string>

namespace lumerand::fuzz {

inline bool has_position(const std::string& error) {
  const size_t at = error.rfind(" at line ");
  if (at == std::string::npos) return false;
  unsigned long line = 0;
  unsigned long column = 0;
  int used = 0;
  if (std::sscanf(error.c_str() + at, " at line %lu column %lu%n", &line, &column, &used) != 2) return false;
  return line >= 1 && at + static_cast<size_t>(used) == error.size();
}

}  // namespace lumerand::fuzz
