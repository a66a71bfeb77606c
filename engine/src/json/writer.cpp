// JSON writer: text layout, string escapes and shortest float text.
#include "json/writer.hpp"

#include <cmath>
#include <fmt/compile.h>
#include <fmt/format.h>

namespace lumerand::json {

namespace {

// fmt's "{}" gives the shortest round-trip digits; JSON wants a whole value to
// still look like a float, so "1" becomes "1.0" (exponent forms already do).
template <class F>
void append_shortest(std::string& out, F value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The live readout writes hundreds of numbers per call, most of them the
  // zeros of idle sources and outputs: those skip the formatter, the rest are
  // formatted into a stack buffer with a compiled format.
  if (value == 0) {
    out.append(std::signbit(value) ? std::string_view("-0.0") : std::string_view("0.0"));
    return;
  }
  char digits[32];
  const char* end = fmt::format_to(digits, FMT_COMPILE("{}"), value);
  const std::string_view text(digits, static_cast<size_t>(end - digits));
  out += text;
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

}  // namespace

void append_float(std::string& out, float value) { append_shortest(out, value); }
void append_double(std::string& out, double value) { append_shortest(out, value); }

void append_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t plain_from = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, plain_from, i - plain_from);
    plain_from = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  out.append(text, plain_from, std::string_view::npos);
  out += '"';
}

Writer::Writer(int indent, int start_depth) : indent_(indent), depth_(start_depth) {}

void Writer::new_line() {
  if (indent_ <= 0) return;
  out_ += '\n';
  out_.append(static_cast<size_t>(indent_) * static_cast<size_t>(depth_), ' ');
}

// Separates a value (or a key) from the previous item of its container.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;
  uint8_t& has_items = has_items_.back();
  if (has_items) out_ += ',';
  has_items = 1;
  new_line();
}

void Writer::begin_object() {
  before_value();
  out_ += '{';
  has_items_.push_back(0);
  ++depth_;
}

void Writer::end_object() {
  const bool had_items = has_items_.back();
  has_items_.pop_back();
  --depth_;
  if (had_items) new_line();
  out_ += '}';
}

void Writer::begin_array() {
  before_value();
  out_ += '[';
  has_items_.push_back(0);
  ++depth_;
}

void Writer::end_array() {
  const bool had_items = has_items_.back();
  has_items_.pop_back();
  --depth_;
  if (had_items) new_line();
  out_ += ']';
}

void Writer::key(std::string_view name) {
  before_value();
  append_quoted(out_, name);
  out_ += indent_ > 0 ? ": " : ":";
  after_key_ = true;
}

void Writer::string(std::string_view text) {
  before_value();
  append_quoted(out_, text);
}

void Writer::string_or_null(const std::optional<std::string>& text) {
  if (text) {
    string(*text);
  } else {
    null();
  }
}

void Writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::number(float value) {
  before_value();
  append_float(out_, value);
}

void Writer::number(double value) {
  before_value();
  append_double(out_, value);
}

void Writer::number(int64_t value) {
  before_value();
  fmt::format_to(std::back_inserter(out_), "{}", value);
}

void Writer::number(uint64_t value) {
  before_value();
  fmt::format_to(std::back_inserter(out_), "{}", value);
}

void Writer::raw(std::string_view json) {
  before_value();
  out_ += json;
}

void write_stored_f32(Writer& writer, float value) {
  if (std::isinf(value)) {
    writer.raw(value > 0 ? "1e39" : "-1e39");
  } else {
    writer.number(value);
  }
}

}  // namespace lumerand::json
