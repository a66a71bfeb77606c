// Args: the argument object of one call, read with the project's JSON reader
// and taken member by member. The object is read once, at the first member
// asked for; a command that takes no page argument never reads it. When a key
// appears twice, the last member counts.
//
// Reasons given back are those of the shell's invalid-args answer: "command
// <name> missing required key <key>", or the JSON reader's message (for
// instance "invalid type: integer `5`, expected a string").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interface/config.hpp"
#include "result.hpp"

namespace lumerand {

class Args {
 public:
  // `text` must outlive this object; `command` names the call in reasons.
  Args(std::string_view text, std::string_view command) : text_(text), command_(command) {}

  // A member that must be a JSON string.
  Result<std::string> text(std::string_view key);
  // A string, or none for a missing member, null, or arguments that are not
  // an object.
  Result<std::optional<std::string>> optional_text(std::string_view key);
  // A member that must be a JSON number (read as a 32-bit float).
  Result<double> number(std::string_view key);
  // Audio-interface settings, read with their own reader.
  Result<interface::Config> settings(std::string_view key);

 private:
  // The raw JSON text of the member `key`: none when absent or when the
  // arguments are not an object; an error when the text is not JSON.
  Result<std::optional<std::string_view>> member(std::string_view key);
  Result<std::string_view> required(std::string_view key);
  void read_members();

  std::string_view text_;
  std::string_view command_;
  bool read_ = false;
  std::optional<std::string> unreadable_;  // the reader's error when the text is not one JSON value
  std::vector<std::pair<std::string, std::string_view>> members_;
};

}  // namespace lumerand
