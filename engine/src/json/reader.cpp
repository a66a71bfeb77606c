// The JSON syntax: strings with escapes and UTF-8 checks, numbers, literals,
// array and object punctuation, skipping and setting values aside, and the
// position of an error.
#include "json/reader.hpp"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <fmt/format.h>

#include "json/messages.hpp"
#include "vantorell/kit/utf8.hpp"

namespace lumerand::json {

namespace {

// Walks JSON text with one cursor, `pos_`, and turns it into typed numbers, strings and literals,
// into nodes of a flat tree, or into nothing when a value is skipped. Callers look at the next
// byte with `peek()`, pick the matching parser, and step through arrays and objects with
// `next_element`, `next_key` and `colon`, which leave the closing bracket for `close_array` or
// `close_object`. Failing steps return false up the call chain, and the first recorded message and
// position are what `error_text` reports. Strings without escapes are views of the text, while
// escaped ones share `buffer_`, so a result must be used or kept before the next string is parsed.
constexpr const char* kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";

bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// ---------------------------------------------------------------- numbers

float Number::as_f32() const {
  // Only the field that belongs to `kind` is read, because `parse_number` fills in just that one.
  switch (kind) {
    case Kind::Unsigned: return static_cast<float>(whole);
    case Kind::Negative: return static_cast<float>(negative);
    case Kind::Float: return static_cast<float>(real);
  }
  return 0;
}

// The wording follows `kind`, not the value: `1.0` is described as a float although it is whole,
// and so is an integer too large for 64 bits.
std::string Number::describe() const {
  switch (kind) {
    case Kind::Unsigned: return found_integer(whole);
    case Kind::Negative: return found_integer(negative);
    case Kind::Float: return found_float(real);
  }
  return {};
}

// ---------------------------------------------------------------- aside

uint32_t Aside::open(Node::Kind kind) {
  // Adds the container before its children, so a parent precedes its whole subtree in `nodes_`.
  // The returned index must be passed to `close` once the children are added; an index stays good
  // when the vector grows, where a pointer would not.
  Node node;
  node.kind = kind;
  nodes_.push_back(node);
  return static_cast<uint32_t>(nodes_.size() - 1);
}

void Aside::close(uint32_t index, uint32_t count) {
  // `count` is elements or key/value pairs, not nodes. For `{"a":[1,2]}` starting at index 0, the
  // key is 1, the array 2 and its numbers 3 and 4: the object gets count 1, the array count 2, and
  // both end at 5.
  nodes_[index].count = count;
  // One past the last node of the subtree, which lets a walk jump over a whole value without
  // visiting what is inside.
  nodes_[index].end = size();
}

// With `from_text` the node only points at the caller's bytes, so they must outlive the node.
// Otherwise the bytes are copied to `scratch_`, as a view of `buffer_` is overwritten by the next
// escaped string.
void Aside::add_string(std::string_view text, bool from_text) {
  Node node;
  node.kind = Node::Kind::String;
  node.count = static_cast<uint32_t>(text.size());
  if (from_text) {
    node.text = text.data();
  } else {
    node.in_scratch = true;
    // An offset rather than a pointer, since `scratch_` may move its storage as it grows.
    node.scratch_at = scratch_.size();
    scratch_ += text;
  }
  // A leaf ends right after itself; the node is not pushed yet, hence the + 1.
  node.end = size() + 1;
  nodes_.push_back(node);
}

void Aside::add_number(const Number& number) {
  Node node;
  node.kind = Node::Kind::Number;
  node.number = number;
  node.end = size() + 1;
  nodes_.push_back(node);
}

void Aside::add_literal(Node::Kind kind, bool value) {
  Node node;
  node.kind = kind;
  node.boolean = value;
  node.end = size() + 1;
  nodes_.push_back(node);
}

// Uses the same words as `Reader::invalid_type`, so a wrong type reads alike whether the value was
// set aside or met in the text.
std::string Aside::describe(const Node& node) const {
  switch (node.kind) {
    case Node::Kind::Null: return "null";
    case Node::Kind::Bool: return found_boolean(node.boolean);
    case Node::Kind::Number: return node.number.describe();
    case Node::Kind::String: return found_string(string(node));
    case Node::Kind::Array: return "sequence";
    case Node::Kind::Object: return "map";
  }
  return {};
}

// ---------------------------------------------------------------- errors

bool Reader::fail_at(size_t prefix, std::string message) {
  // The first error wins: a caller that fails again while unwinding cannot replace the message or
  // its position. The result is false in either case, so callers can return the call directly.
  if (!failed_) {
    failed_ = true;
    error_prefix_ = prefix;
    message_ = std::move(message);
  }
  return false;
}

std::string Reader::error_text() const {
  size_t line = 1;
  size_t column = 0;
  for (size_t i = 0; i < error_prefix_ && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return fmt::format("{} at line {} column {}", message_, line, column);
}

// ---------------------------------------------------------------- strings

bool Reader::parse_string(std::string_view& out) {
  // The cursor must stand on the opening quote. A string without escapes comes out as a view of
  // the text with no copying; the first backslash hands over to `parse_escaped_string`.
  ++pos_;  // the opening quote
  const size_t begin = pos_;
  const size_t size = text_.size();
  const char* data = text_.data();
  while (pos_ < size) {
    const auto c = static_cast<unsigned char>(data[pos_]);
    // Plain ASCII is tested first as the common case; what remains is a quote, a backslash, a
    // control character or a byte of 0x80 and above.
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++pos_;
      continue;
    }
    if (c == '"') {
      out = text_.substr(begin, pos_ - begin);
      ++pos_;
      return true;
    }
    // `pos_` still stands on the backslash, so the other method copies the bytes before it and
    // then handles the escape itself.
    if (c == '\\') return parse_escaped_string(begin, out);
    if (c < 0x20) {
      // Steps over the byte first so that it counts as consumed in the error position.
      ++pos_;
      return fail_consumed(kControlCharacter);
    }
    if (!check_utf8()) return false;
  }
  return fail_eof("EOF while parsing a string");
}

// The rest of a string that holds escapes, unescaped into buffer_.
bool Reader::parse_escaped_string(size_t begin, std::string_view& out) {
  // Replaces the previous content of `buffer_`, which ends the life of any view handed out from it
  // earlier.
  buffer_.assign(text_.data() + begin, pos_ - begin);
  const size_t size = text_.size();
  while (pos_ < size) {
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      out = buffer_;
      return true;
    }
    if (c < 0x20) {
      ++pos_;
      return fail_consumed(kControlCharacter);
    }
    if (c >= 0x80) {
      // Remembered because `check_utf8` moves `pos_` past the sequence, and the bytes in between
      // are then copied unchanged.
      const size_t from = pos_;
      if (!check_utf8()) return false;
      buffer_.append(text_.data() + from, pos_ - from);
      continue;
    }
    ++pos_;
    if (c != '\\') {
      buffer_ += static_cast<char>(c);
      continue;
    }
    if (pos_ >= size) return fail_eof("EOF while parsing a string");
    const char escape = text_[pos_++];
    switch (escape) {
      case '"': buffer_ += '"'; break;
      case '\\': buffer_ += '\\'; break;
      case '/': buffer_ += '/'; break;
      case 'b': buffer_ += '\b'; break;
      case 'f': buffer_ += '\f'; break;
      case 'n': buffer_ += '\n'; break;
      case 'r': buffer_ += '\r'; break;
      case 't': buffer_ += '\t'; break;
      case 'u': {
        uint32_t code = 0;
        if (!read_hex4(code)) return false;
        // A trailing surrogate cannot stand first.
        if (code >= 0xdc00 && code <= 0xdfff) return fail_consumed("lone leading surrogate in hex escape");
        if (code >= 0xd800 && code <= 0xdbff) {
          // A leading surrogate must be followed by \u and a trailing one.
          for (const char expected : {'\\', 'u'}) {
            if (pos_ >= size) return fail_eof("EOF while parsing a string");
            if (text_[pos_++] != expected) return fail_consumed("unexpected end of hex escape");
          }
          uint32_t low = 0;
          if (!read_hex4(low)) return false;
          if (low < 0xdc00 || low > 0xdfff) return fail_consumed("lone leading surrogate in hex escape");
          code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
        }
        vantorell::kit::utf8::append(buffer_, code);
        break;
      }
      default:
        return fail_consumed("invalid escape");
    }
  }
  return fail_eof("EOF while parsing a string");
}

// Four hex digits of a \u escape. A text that ends within four bytes ends
// the string, whatever those bytes are.
bool Reader::read_hex4(uint32_t& out) {
  out = 0;
  // `pos_` never passes the end of the text, so this unsigned subtraction cannot wrap.
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    return fail_eof("EOF while parsing a string");
  }
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_value(text_[pos_++]);
    if (digit < 0) return fail_consumed("invalid escape");
    // For `00e9` the value goes 0, 0, 14, then 14 * 16 + 9 = 233.
    out = out * 16 + static_cast<uint32_t>(digit);
  }
  return true;
}

// At a byte of 0x80 or above inside a string: takes one well-formed UTF-8
// sequence (no overlong forms, no surrogates, nothing above U+10FFFF).
// The error points at the offending byte, which counts as consumed.
bool Reader::check_utf8() {
  using vantorell::kit::utf8::Fault;
  const vantorell::kit::utf8::Decoded d = vantorell::kit::utf8::decode(text_, pos_);
  switch (d.fault) {
    case Fault::None: pos_ += d.length; return true;
    // Moves to the end because the text stops inside the sequence: the string is cut short, not
    // malformed.
    case Fault::Truncated: pos_ = text_.size(); return fail_eof("EOF while parsing a string");
    case Fault::BadLead: pos_ += 1; break;
    // Passes the `d.length` bytes and one more, so that the offending byte is the last one
    // counted.
    case Fault::BadContinuation: pos_ += d.length + 1; break;
  }
  return fail_consumed("invalid unicode code point");
}

// ---------------------------------------------------------------- numbers

// Exact powers of ten as doubles (10^22 is the largest that is exact).
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The cursor must stand on a `-` or a digit. Whole numbers become Unsigned or Negative when they
// fit 64 bits; a fraction, an exponent, a larger integer or `-0` becomes Float. `out` is
// meaningful only when the result is true.
bool Reader::parse_number(Number& out) {
  const size_t start = pos_;
  const size_t size = text_.size();
  const char* data = text_.data();
  const bool minus = data[pos_] == '-';
  if (minus) ++pos_;
  if (pos_ >= size) return fail_eof("EOF while parsing a value");

  // Digits are gathered into `digits` while they fit 19 decimal places;
  // `scale` is the power of ten that the gathered digits are to be taken by.
  uint64_t digits = 0;
  int gathered = 0;
  int scale = 0;
  bool beyond_64_bits = false;  // the integer part alone overflows: a float
  const char first = data[pos_];
  if (first == '0') {
    ++pos_;
    // A leading zero must stand alone, so `01` fails at the `1`.
    if (pos_ < size && is_digit(data[pos_])) return fail_peeked("invalid number");
  } else if (first >= '1' && first <= '9') {
    // Two totals run side by side: `whole` is exact while it fits 64 bits, and `digits` stops at
    // 19 places, which always fit.
    uint64_t whole = 0;
    while (pos_ < size && is_digit(data[pos_])) {
      const uint64_t digit = static_cast<uint64_t>(data[pos_] - '0');
      // Tests before multiplying, as the product itself could wrap. After 1844674407370955161 a 5
      // still fits and gives the largest 64-bit value, while a 6 does not.
      if (!beyond_64_bits && whole > (UINT64_MAX - digit) / 10) beyond_64_bits = true;
      if (!beyond_64_bits) whole = whole * 10 + digit;
      if (gathered < 19) {
        digits = digits * 10 + digit;
        ++gathered;
      } else {
        ++scale;
      }
      ++pos_;
    }
    // Restores a 20th digit that `digits` left out. `scale` has already counted that digit, but
    // this does no harm: 19 gathered places rule out the fast path, the only user of `scale`.
    if (!beyond_64_bits) digits = whole;
  } else {
    ++pos_;
    return fail_consumed("invalid number");
  }

  bool is_float = beyond_64_bits;
  if (pos_ < size && data[pos_] == '.') {
    // Set even when the fraction is zero, so `2.0` is never delivered as an integer.
    is_float = true;
    ++pos_;
    if (pos_ >= size) return fail_eof("EOF while parsing a value");
    if (!is_digit(data[pos_])) return fail_peeked("invalid number");
    while (pos_ < size && is_digit(data[pos_])) {
      if (gathered < 19 && !beyond_64_bits) {
        digits = digits * 10 + static_cast<uint64_t>(data[pos_] - '0');
        // Zeros before the first non-zero digit take no place but still lower `scale`: `0.00125`
        // gives digits 125, three gathered places and scale -5.
        if (digits != 0) ++gathered;
        --scale;
      }
      ++pos_;
    }
  }
  // At 19 places further digits may have been dropped, so `digits` can no longer be taken as the
  // full value.
  bool exact_digits = gathered < 19 && !beyond_64_bits;
  if (pos_ < size && (data[pos_] == 'e' || data[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    bool negative_exponent = false;
    if (pos_ < size && (data[pos_] == '+' || data[pos_] == '-')) negative_exponent = data[pos_++] == '-';
    if (pos_ >= size) return fail_eof("EOF while parsing a value");
    if (!is_digit(data[pos_])) {
      ++pos_;
      return fail_consumed("invalid number");
    }
    // The written exponent must fit 31 bits. Beyond that a number with a
    // non-zero digit and a positive exponent is out of range at the digit
    // that overflows; any other is zero, and its remaining digits are taken.
    const bool zero_digits = digits == 0;
    int exponent = 0;
    while (pos_ < size && is_digit(data[pos_])) {
      const int digit = data[pos_++] - '0';
      // Tests before multiplying, so `exponent` cannot overflow. After 214748364 a 7 is still
      // accepted, an 8 is not.
      if (exponent > (INT32_MAX - digit) / 10) {
        if (!zero_digits && !negative_exponent) return fail_consumed("number out of range");
        while (pos_ < size && is_digit(data[pos_])) ++pos_;
        out.kind = Number::Kind::Float;
        // The sign survives even when the value collapses to zero.
        out.real = minus ? -0.0 : 0.0;
        return true;
      }
      exponent = exponent * 10 + digit;
    }
    // Far beyond the range of a double either way: keeps `scale` small.
    exponent = std::min(exponent, 100000);
    // Adds to the shift from the fraction: `1.25e3` has digits 125 and scale -2 + 3 = 1, which
    // gives 1250.
    scale += negative_exponent ? -exponent : exponent;
  }

  if (!is_float) {
    if (!minus) {
      out.kind = Number::Kind::Unsigned;
      out.whole = digits;
      return true;
    }
    if (digits >= 1 && digits <= (uint64_t{1} << 63)) {
      out.kind = Number::Kind::Negative;
      // Negates as unsigned, where wrapping is defined; negating a signed 2^63 would overflow. For
      // 5 this gives 2^64 - 5, which converts to -5.
      out.negative = static_cast<int64_t>(~digits + 1);  // two's complement: -2^63 fits
      return true;
    }
    // An integer has no negative zero, so a float keeps the sign. Magnitudes above 2^63 also
    // arrive here and are rounded to a double.
    out.kind = Number::Kind::Float;  // -0
    out.real = -static_cast<double>(digits);
    return true;
  }
  out.kind = Number::Kind::Float;
  // Exact fast path: the digits and the power of ten are both exact doubles,
  // so one multiplication or division rounds correctly.
  if (exact_digits && digits <= (uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
    const double magnitude = scale < 0 ? static_cast<double>(digits) / kPowersOfTen[-scale]
                                       : static_cast<double>(digits) * kPowersOfTen[scale];
    out.real = minus ? -magnitude : magnitude;
    return true;
  }
  double value = 0;
  // Reads the original characters again, from the sign on, so neither `digits` and `scale` nor a
  // second negation plays a part in this result.
  const auto result = fast_float::from_chars(data + start, data + pos_, value);
  if (result.ec != std::errc() || std::isinf(value)) return fail_consumed("number out of range");
  out.real = value;
  return true;
}

// ---------------------------------------------------------------- literals

bool Reader::parse_literal(Node::Kind& kind, bool& value) {
  // The caller must have seen `t`, `f` or `n`, since `default` takes any other byte for the start
  // of null. `kind` and `value` are set before the remaining letters are checked, so they count
  // only on success.
  std::string_view rest;
  switch (text_[pos_]) {
    case 't': kind = Node::Kind::Bool, value = true, rest = "rue"; break;
    case 'f': kind = Node::Kind::Bool, value = false, rest = "alse"; break;
    default: kind = Node::Kind::Null, value = false, rest = "ull"; break;
  }
  ++pos_;
  for (const char expected : rest) {
    if (pos_ >= text_.size()) return fail_eof("EOF while parsing a value");
    if (text_[pos_++] != expected) return fail_consumed("expected ident");
  }
  // What follows is not examined: in `[nullx]` the `x` is left for `next_element` to reject.
  return true;
}

// ---------------------------------------------------------------- punctuation

bool Reader::next_element(bool& first, bool& more) {
  // Called before each element, with `first` true at the start of the array. When `more` comes
  // back true the cursor is at the element; when false it is still on the `]`, and the caller must
  // call `close_array`.
  int c = peek();
  if (c < 0) return fail_peeked("EOF while parsing a list");
  if (c == ']') {
    more = false;
    return true;
  }
  more = true;
  if (first) {
    first = false;
    // No comma is due yet. In `[,1]` the comma is therefore left for the value reader to refuse.
    return true;
  }
  if (c != ',') return fail_peeked("expected `,` or `]`");
  ++pos_;
  c = peek();
  // Must be caught here: on the next call a `]` would look like a regular end.
  if (c == ']') return fail_peeked("trailing comma");
  if (c < 0) return fail_peeked("EOF while parsing a value");
  return true;
}

bool Reader::end_fixed_array() {
  // Called after the last expected element, and unlike `next_element` it closes the array itself.
  const int c = peek();
  if (c == ']') {
    close_array();
    return true;
  }
  if (c == ',') {
    // Steps over the comma so the error points at the surplus value; with two values expected,
    // `[1,2,3]` fails at the 3.
    ++pos_;
    if (peek() == ']') return fail_peeked("trailing comma");
    return fail_peeked("trailing characters");
  }
  if (c < 0) return fail_peeked("EOF while parsing a list");
  return fail_peeked("trailing characters");
}

bool Reader::next_key(bool& first, std::string_view& key, bool& more) {
  // Works like `next_element` but also parses the key and leaves the cursor before the colon.
  // `key` may be a view of `buffer_`, so it must be compared or kept before the member's value is
  // read.
  int c = peek();
  if (c < 0) return fail_peeked("EOF while parsing an object");
  if (c == '}') {
    more = false;
    return true;
  }
  if (first) {
    first = false;
    if (c != '"') return fail_peeked("key must be a string");
  } else {
    if (c != ',') return fail_peeked("expected `,` or `}`");
    ++pos_;
    c = peek();
    if (c == '}') return fail_peeked("trailing comma");
    if (c < 0) return fail_peeked("EOF while parsing a value");
    if (c != '"') return fail_peeked("key must be a string");
  }
  more = true;
  return parse_string(key);
}

bool Reader::colon() {
  const int c = peek();
  if (c == ':') {
    ++pos_;
    return true;
  }
  if (c < 0) return fail_peeked("EOF while parsing an object");
  return fail_peeked("expected `:`");
}

// ---------------------------------------------------------------- whole values

// Reads one value of any kind into the set-aside tree. Nesting is bounded by
// the recursion limit.
bool Reader::set_aside(Aside& into) {
  const int c = peek();
  switch (c) {
    case '"': {
      std::string_view text;
      if (!parse_string(text)) return false;
      // Kept at once, because the next escaped string would overwrite the bytes behind `text`.
      keep_string(into, text);
      return true;
    }
    case '-': case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      Number number;
      if (!parse_number(number)) return false;
      into.add_number(number);
      return true;
    }
    case 't': case 'f': case 'n': {
      Node::Kind kind;
      bool value;
      if (!parse_literal(kind, value)) return false;
      into.add_literal(kind, value);
      return true;
    }
    case '[': {
      if (!enter()) return false;
      // Opened before the elements are read, so that they land directly behind their container.
      const uint32_t node = into.open(Node::Kind::Array);
      uint32_t count = 0;
      bool first = true;
      bool more = true;
      for (;;) {
        if (!next_element(first, more)) return false;
        if (!more) break;
        if (!set_aside(into)) return false;
        ++count;
      }
      close_array();
      into.close(node, count);
      return true;
    }
    case '{': {
      if (!enter()) return false;
      const uint32_t node = into.open(Node::Kind::Object);
      uint32_t count = 0;
      bool first = true;
      bool more = true;
      for (;;) {
        std::string_view key;
        if (!next_key(first, key, more)) return false;
        if (!more) break;
        // The key goes in right before its value; readers of the tree find the value at the key's
        // index + 1.
        keep_string(into, key);
        if (!colon() || !set_aside(into)) return false;
        // One per pair, although a pair takes at least two nodes.
        ++count;
      }
      close_object();
      into.close(node, count);
      return true;
    }
    case -1:
      return fail_eof("EOF while parsing a value");
    default:
      return fail_peeked("expected value");
  }
}

// ---------------------------------------------------------------- skipping

bool Reader::skip_value() {
  // Checks the syntax like `set_aside` but stores nothing, which is how the value of an unknown
  // key is passed over.
  const int c = peek();
  switch (c) {
    case '"':
      ++pos_;
      return skip_string();
    case '-': case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      return skip_number();
    case 't': case 'f': case 'n': {
      Node::Kind kind;
      bool value;
      return parse_literal(kind, value);
    }
    case '[':
      return enter() && skip_array();
    case '{':
      return enter() && skip_object();
    case -1:
      return fail_eof("EOF while parsing a value");
    default:
      return fail_peeked("expected value");
  }
}

// After the opening quote. Escapes are checked for their form only.
bool Reader::skip_string() {
  const size_t size = text_.size();
  while (pos_ < size) {
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c < 0x20) {
      ++pos_;
      return fail_consumed(kControlCharacter);
    }
    if (c >= 0x80) {
      // Skipped text must still be well-formed UTF-8.
      if (!check_utf8()) return false;
      continue;
    }
    ++pos_;
    if (c != '\\') continue;
    if (pos_ >= size) return fail_eof("EOF while parsing a string");
    switch (text_[pos_++]) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        break;
      case 'u': {
        uint32_t code = 0;
        if (!read_hex4(code)) return false;
        break;
      }
      default:
        return fail_consumed("invalid escape");
    }
  }
  return fail_eof("EOF while parsing a string");
}

// At a '-' or a digit: the number's syntax, without its value. A number
// that the text cuts short is "invalid number" at the end.
bool Reader::skip_number() {
  // Size is not checked either: `1e999` is skipped without complaint, whereas `parse_number`
  // reports it as out of range.
  const size_t size = text_.size();
  const char* data = text_.data();
  if (data[pos_] == '-') ++pos_;
  if (pos_ >= size) return fail_eof("invalid number");
  const char first = data[pos_++];
  if (first == '0') {
    if (pos_ < size && is_digit(data[pos_])) return fail_peeked("invalid number");
  } else if (first >= '1' && first <= '9') {
    while (pos_ < size && is_digit(data[pos_])) ++pos_;
  } else {
    return fail_consumed("invalid number");
  }
  if (pos_ < size && data[pos_] == '.') {
    ++pos_;
    if (pos_ >= size || !is_digit(data[pos_])) return fail_peeked("invalid number");
    while (pos_ < size && is_digit(data[pos_])) ++pos_;
  }
  if (pos_ < size && (data[pos_] == 'e' || data[pos_] == 'E')) {
    ++pos_;
    if (pos_ < size && (data[pos_] == '+' || data[pos_] == '-')) ++pos_;
    if (pos_ >= size) return fail_eof("invalid number");
    // Takes the first exponent digit while testing it; at least one is required, the loop below
    // takes the rest.
    if (!is_digit(data[pos_++])) return fail_consumed("invalid number");
    while (pos_ < size && is_digit(data[pos_])) ++pos_;
  }
  return true;
}

// After the '['. A comma must be followed by a value.
bool Reader::skip_array() {
  int c = peek();
  if (c < 0) return fail_peeked("EOF while parsing a list");
  if (c != ']') {
    for (;;) {
      if (!skip_value()) return false;
      c = peek();
      if (c == ',') {
        ++pos_;
        // Goes straight back to `skip_value`, so `[1,]` fails there with "expected value", not
        // with the "trailing comma" of `next_element`.
        continue;
      }
      if (c == ']') break;
      if (c < 0) return fail_peeked("EOF while parsing a list");
      return fail_peeked("expected `,` or `]`");
    }
  }
  close_array();
  return true;
}

// After the '{'. A comma must be followed by a key.
bool Reader::skip_object() {
  int c = peek();
  if (c < 0) return fail_peeked("EOF while parsing an object");
  if (c != '}') {
    for (;;) {
      // Needed on later rounds, where `c` is the byte after a comma. For `{"a":1,}` it is the `}`,
      // and the next test reports that a key must be a string.
      if (c < 0) return fail_peeked("EOF while parsing an object");
      if (c != '"') return fail_peeked("key must be a string");
      ++pos_;
      if (!skip_string() || !colon() || !skip_value()) return false;
      c = peek();
      if (c == ',') {
        ++pos_;
        c = peek();
        continue;
      }
      if (c == '}') break;
      if (c < 0) return fail_peeked("EOF while parsing an object");
      return fail_peeked("expected `,` or `}`");
    }
  }
  close_object();
  return true;
}

bool Reader::invalid_type(std::string_view expected) {
  // Fails on every path. A scalar is parsed first so that the message can quote it, and if it is
  // malformed its own syntax error is reported instead.
  const int c = peek();
  switch (c) {
    case '"': {
      std::string_view text;
      if (!parse_string(text)) return false;
      // The `json::` prefix is required: inside this method the plain name finds the member
      // function, which hides the free one.
      return fail_consumed(json::invalid_type(found_string(text), expected));
    }
    case '-': case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      Number number;
      if (!parse_number(number)) return false;
      return fail_consumed(json::invalid_type(number.describe(), expected));
    }
    case 't': case 'f': case 'n': {
      Node::Kind kind;
      bool value;
      if (!parse_literal(kind, value)) return false;
      return fail_consumed(json::invalid_type(kind == Node::Kind::Null ? "null" : found_boolean(value), expected));
    }
    case '[':
      // Containers are named by kind only. The bracket is not stepped over, so the position stays
      // in front of it.
      return fail_consumed(json::invalid_type("sequence", expected));
    case '{':
      return fail_consumed(json::invalid_type("map", expected));
    case -1:
      return fail_eof("EOF while parsing a value");
    default:
      return fail_peeked("expected value");
  }
}

bool Reader::finish() {
  // To be called after the outermost value; it makes a second value such as the `2` in `1 2` an
  // error.
  if (peek() >= 0) return fail_peeked("trailing characters");
  return true;
}

}  // namespace lumerand::json
