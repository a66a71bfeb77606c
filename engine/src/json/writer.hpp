// A small JSON writer: builds compact text, or text indented by a number of
// spaces per level the way a standard pretty printer lays it out (each member
// and array element on its own line, "key": value, closing brackets on their
// own line at the opening line's indentation, empty containers as {} and []).
//
// Floats are written in the shortest decimal form that reads back to the same
// value of their own width (32 or 64 bits); a whole number keeps a ".0" and a
// value that is not finite is written as null.
//
// Records are written from the field tables their readers use
// (json/shapes.hpp), field by field in the table's order:
//
//   w.record(kEs10, [&](int field) { w.number(field == 0 ? es10.outputs : es10.inputs); });
//
// (a record of many fields is better described row by row, json/members.hpp),
// and a member without a table with member(): w.member("label", port.label).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/shapes.hpp"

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

  // One member of an object: its key, then its value. A callable writes the
  // value itself (w.member("rate", [&] { write_rate(w, rate); })); a boolean,
  // a text, an optional text (null when none) or a number is written by the
  // value call of its kind below.
  template <class Value>
  void member(std::string_view name, const Value& value);

  // Members for the fields of a table, in the table's order, each key taken
  // from it; value(i) writes the value of field i.
  template <class Value>
  void fields(std::span<const Field> table, Value&& value);
  // A record: an object holding every field of its table.
  template <class Value>
  void record(const RecordShape& shape, Value&& value);
  // null for none, else value(*optional).
  template <class T, class Value>
  void value_or_null(const std::optional<T>& optional, Value&& value);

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

template <class Value>
void Writer::member(std::string_view name, const Value& value) {
  key(name);
  if constexpr (std::is_invocable_v<const Value&>) {
    value();
  } else if constexpr (std::is_same_v<Value, bool>) {
    boolean(value);
  } else if constexpr (std::is_convertible_v<const Value&, std::string_view>) {
    string(value);
  } else if constexpr (std::is_same_v<Value, std::optional<std::string>>) {
    string_or_null(value);
  } else {
    static_assert(std::is_arithmetic_v<Value>, "member() writes callables, booleans, texts and numbers");
    number(value);
  }
}

template <class Value>
void Writer::fields(std::span<const Field> table, Value&& value) {
  for (size_t i = 0; i < table.size(); ++i) {
    key(table[i].key);
    value(static_cast<int>(i));
  }
}

template <class Value>
void Writer::record(const RecordShape& shape, Value&& value) {
  begin_object();
  fields(shape.fields, value);
  end_object();
}

template <class T, class Value>
void Writer::value_or_null(const std::optional<T>& optional, Value&& value) {
  if (optional) {
    value(*optional);
  } else {
    null();
  }
}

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
