// The streaming JSON reader: walks one text byte by byte, knows the JSON
// syntax, and records at most one error with its exact position.
//
// Every reading function returns false after it has recorded an error; the
// callers stop at the first false. error_text() then gives the message with
// " at line L column C". The column counts the bytes of the line up to and
// including the byte at which the error was found:
// - fail_consumed: the last byte read (a value that was read and found
//   wrong, a record's closing bracket for a missing field);
// - fail_peeked: the byte looked at but not taken (syntax errors);
// - fail_eof: the end of the text.
//
// Values that must be interpreted later (the fields of a tagged variant,
// whose tag may come last) are set aside in a small tree, the Aside, which
// keeps strings as views into the text where no escape occurs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumerand::json {

// Brackets that may be open at once; one more fails with
// "recursion limit exceeded".
inline constexpr int kNestingLimit = 128;

// A number as JSON wrote it: whole numbers that fit 64 bits stay integers;
// a fraction, an exponent, "-0" or a whole number beyond 64 bits is a float.
struct Number {
  enum class Kind : uint8_t { Unsigned, Negative, Float };
  Kind kind = Kind::Unsigned;
  uint64_t whole = 0;    // Unsigned
  int64_t negative = 0;  // Negative (always below 0)
  double real = 0;       // Float

  float as_f32() const;
  // "integer `5`", "integer `-1`" or "floating point `1.5`"
  std::string describe() const;
};

// One value of the set-aside tree, stored in pre-order: an array's elements
// follow it, an object's members follow it as key (a String node) then value.
struct Node {
  enum class Kind : uint8_t { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  bool in_scratch = false;  // String: bytes live in the Aside's scratch text
  uint32_t count = 0;       // Array: elements, Object: members, String: bytes
  uint32_t end = 0;         // index just past this node's subtree
  Number number;
  const char* text = nullptr;  // String not in scratch
  size_t scratch_at = 0;       // String in scratch
};

class Aside {
 public:
  struct Mark {
    size_t nodes;
    size_t scratch;
  };
  Mark mark() const { return {nodes_.size(), scratch_.size()}; }
  void release(Mark m) {
    nodes_.resize(m.nodes);
    scratch_.resize(m.scratch);
  }

  const Node& at(uint32_t index) const { return nodes_[index]; }
  std::string_view string(const Node& node) const {
    return node.in_scratch ? std::string_view(scratch_).substr(node.scratch_at, node.count)
                           : std::string_view(node.text, node.count);
  }
  // "null", "boolean `true`", "integer `5`", "map", "sequence", string "x"...
  std::string describe(const Node& node) const;

  // Building (used by the Reader).
  uint32_t open(Node::Kind kind);
  void close(uint32_t index, uint32_t count);
  void add_string(std::string_view text, bool from_text);
  void add_number(const Number& number);
  void add_literal(Node::Kind kind, bool value);
  uint32_t size() const { return static_cast<uint32_t>(nodes_.size()); }

 private:
  std::vector<Node> nodes_;
  std::string scratch_;
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // --- the cursor ---
  // Skips whitespace and gives the next byte without taking it, -1 at the end.
  int peek() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
      ++pos_;
    }
    return -1;
  }
  void bump() { ++pos_; }
  size_t consumed() const { return pos_; }
  std::string_view text() const { return text_; }

  // --- errors ---
  bool fail_at(size_t prefix, std::string message);
  bool fail_consumed(std::string message) { return fail_at(pos_, std::move(message)); }
  bool fail_peeked(std::string message) {
    return fail_at(pos_ < text_.size() ? pos_ + 1 : text_.size(), std::move(message));
  }
  bool fail_eof(std::string message) { return fail_at(text_.size(), std::move(message)); }
  bool failed() const { return failed_; }
  const std::string& error_message() const { return message_; }
  // The message with " at line L column C".
  std::string error_text() const;

  // --- syntax pieces ---
  // At a peeked '"': the string's text. The view points into the text, or
  // into a buffer that the next string read overwrites.
  bool parse_string(std::string_view& out);
  // At a peeked '-' or digit.
  bool parse_number(Number& out);
  // At a peeked 't', 'f' or 'n': reads true, false or null.
  bool parse_literal(Node::Kind& kind, bool& value);

  // At a peeked '[' or '{': takes it, counting one more level of nesting.
  bool enter() {
    if (--depth_left_ == 0) return fail_peeked("recursion limit exceeded");
    ++pos_;
    return true;
  }
  // Arrays: call next_element before every element; when it says no more,
  // close_array takes the ']'.
  bool next_element(bool& first, bool& more);
  void close_array() {
    ++pos_;
    ++depth_left_;
  }
  // After the last element of a fixed-length array: the ']' or an error
  // about what follows ("trailing characters", or "trailing comma" for a
  // comma right before the `]`).
  bool end_fixed_array();
  // Objects: next_key reads the next key (or says there is none; then
  // close_object takes the '}'); colon takes the ':' after a key.
  bool next_key(bool& first, std::string_view& key, bool& more);
  bool colon();
  void close_object() {
    ++pos_;
    ++depth_left_;
  }

  // --- whole values ---
  // Reads any value and forgets it (the value of an unknown key). Only the
  // syntax is checked: strings may hold lone surrogate escapes and numbers
  // may lie beyond the 64-bit float range, since nothing reads them; the
  // messages are those of the value being skipped ("invalid number" for a
  // number cut short, "expected value" after a comma before a `]`, "key must
  // be a string" after a comma before a `}`).
  bool skip_value();
  // Reads any value into the set-aside tree, with the checks of a value that
  // is read (its strings unescaped, its numbers converted).
  bool set_aside(Aside& into);
  // Stores a string just read (a key) in the set-aside tree.
  void keep_string(Aside& into, std::string_view text) const {
    into.add_string(text, text.data() != buffer_.data());
  }
  // The value at the cursor has the wrong type: reads it when it is a scalar
  // (not when it is an array or object) and records
  // "invalid type: <what it is>, expected <expected>". Always false.
  bool invalid_type(std::string_view expected);
  // After the document's value: only whitespace may follow.
  bool finish();

  // The tree in which this reader sets values aside.
  Aside& aside() { return aside_; }

 private:
  bool skip_string();
  bool skip_number();
  bool skip_array();
  bool skip_object();
  bool parse_escaped_string(size_t begin, std::string_view& out);
  bool read_hex4(uint32_t& out);
  bool check_utf8();

  std::string_view text_;
  size_t pos_ = 0;
  int depth_left_ = kNestingLimit;
  bool failed_ = false;
  size_t error_prefix_ = 0;
  std::string message_;
  std::string buffer_;  // unescaped string text
  Aside aside_;
};

}  // namespace lumerand::json
