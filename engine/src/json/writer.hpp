// A small JSON writer: builds compact text, or text indented by a number of
// spaces per level the way a standard pretty printer lays it out (each member
// and array element on its own line, "key": value, closing brackets on their
// own line at the opening line's indentation, empty containers as {} and []).
//
// Floats are written in the shortest decimal form that reads back to the same
// value of their own width (32 or 64 bits); a whole number keeps a ".0" and a
// value that is not finite is written as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumerand::json {

class Writer {
 public:
  // indent 0 writes compact text. start_depth lets a fragment be laid out as
  // if it stood inside that many enclosing containers.
  explicit Writer(int indent = 0, int start_depth = 0);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next member; the member's value follows with one of the
  // value calls below.
  void key(std::string_view name);

  void string(std::string_view text);
  // The text, or null when there is none.
  void string_or_null(const std::optional<std::string>& text);
  void boolean(bool value);
  void null();
  void number(float value);
  void number(double value);
  void number(int64_t value);
  void number(uint64_t value);
  void number(int32_t value) { number(static_cast<int64_t>(value)); }
  void number(uint32_t value) { number(static_cast<uint64_t>(value)); }
  void number(int16_t value) { number(static_cast<int64_t>(value)); }
  void number(uint16_t value) { number(static_cast<uint64_t>(value)); }
  void number(uint8_t value) { number(static_cast<uint64_t>(value)); }
  // A value that is already JSON text (written as it is).
  void raw(std::string_view json);

  // Room for a text of about this many bytes, for writers of large answers.
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void new_line();

  std::string out_;
  int indent_;
  int depth_;
  std::vector<uint8_t> has_items_;  // per open container: something written yet (0 or 1)
  bool after_key_ = false;
};

// Writes a 32-bit float of a settings record so that it reads back as the
// same value: an infinity (what a number beyond the 32-bit range reads as) is
// written as a number that rounds to it, not as null.
void write_stored_f32(Writer& writer, float value);

// Number and string text shared with the reader's messages.
// Appends the shortest round-trip text of a 32- or 64-bit float ("1.0" for a
// whole value; "null" when not finite).
void append_float(std::string& out, float value);
void append_double(std::string& out, double value);
// Appends a JSON string literal with quotes and JSON escapes.
void append_quoted(std::string& out, std::string_view text);

}  // namespace lumerand::json
