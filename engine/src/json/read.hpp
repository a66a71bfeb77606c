// Building blocks for reading typed records from JSON with the reader's
// messages. They are generic: every expected-type text ("struct Patch",
// "f32", "variant identifier"...) is passed in by the caller.
//
// - Plain values from the text: f32, unsigned integers of a given range,
//   booleans, strings, fixed-length arrays, lists, optional values.
// - Records, from an object (keys in any order, unknown keys skipped, a key
//   given twice is "duplicate field", an absent required key "missing field"
//   in declaration order) or from an array (values in declaration order).
// - Tagged variants: an object whose tag key may stand anywhere, or an array
//   whose first element is the tag. The tag is checked as soon as it is read;
//   the other values are set aside and interpreted when the object closes,
//   so errors about them point at its closing bracket.
// - Plain enumerations: a name, or an object with the name as its only key
//   and null as its value.
// - The same readers for values that were set aside (the Aside tree).
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/messages.hpp"
#include "json/reader.hpp"
#include "json/shapes.hpp"

namespace lumerand::json {

// ---------------------------------------------------------------- shapes

// Index of `key` among the fields, or -1.
int find_field(std::span<const Field> fields, std::string_view key);
// Index of `name` among the names, or -1.
int find_name(Names names, std::string_view name);

// ---------------------------------------------------------------- plain values

bool read_f32(Reader& r, float& out, std::string_view expected = "f32");
// A whole number 0 to max; "invalid value: integer `N`, expected <expected>"
// outside, "invalid type: floating point `x`, ..." for a fraction.
bool read_unsigned(Reader& r, uint64_t max, std::string_view expected, uint64_t& out);
bool read_bool(Reader& r, bool& out, std::string_view expected = "a boolean");
bool read_string(Reader& r, std::string& out, std::string_view expected = "a string");
// A tag value: a string naming one of `names`.
bool read_variant_name(Reader& r, Names names, int& index);
// A plain enumeration: "name" or {"name":null}. Any other value fails with
// "expected value", or with "invalid type: ..., expected <wrong_type>" when
// wrong_type is given (e.g. "variant identifier").
bool read_plain_enum(Reader& r, Names names, int& index, std::string_view wrong_type = {});

template <class U>
bool read_uint(Reader& r, U& out, std::string_view expected) {
  uint64_t value = 0;
  if (!read_unsigned(r, std::numeric_limits<U>::max(), expected, value)) return false;
  out = static_cast<U>(value);
  return true;
}

// An array of exactly N values: fewer fail with "invalid length",
// more with "trailing characters".
template <class T, size_t N, class Element>
bool read_fixed_array(Reader& r, std::array<T, N>& out, std::string_view expected, Element&& element) {
  const int c = r.peek();
  if (c != '[') return c < 0 ? r.fail_eof("EOF while parsing a value") : r.invalid_type(expected);
  if (!r.enter()) return false;
  bool first = true;
  bool more = true;
  for (size_t i = 0; i < N; ++i) {
    if (!r.next_element(first, more)) return false;
    if (!more) {
      r.close_array();
      return r.fail_consumed(invalid_length(i, expected));
    }
    if (!element(out[i])) return false;
  }
  return r.end_fixed_array();
}

// A list of any length; element(T&) reads one element into a new entry.
template <class T, class Element>
bool read_list(Reader& r, std::vector<T>& out, Element&& element, std::string_view expected = "a sequence") {
  const int c = r.peek();
  if (c != '[') return c < 0 ? r.fail_eof("EOF while parsing a value") : r.invalid_type(expected);
  if (!r.enter()) return false;
  out.clear();
  bool first = true;
  bool more = true;
  for (;;) {
    if (!r.next_element(first, more)) return false;
    if (!more) break;
    out.emplace_back();
    if (!element(out.back())) return false;
  }
  r.close_array();
  return true;
}

// null (nothing) or the value that inner(T&) reads.
template <class T, class Inner>
bool read_optional(Reader& r, std::optional<T>& out, Inner&& inner) {
  if (r.peek() == 'n') {
    Node::Kind kind;
    bool value;
    if (!r.parse_literal(kind, value)) return false;
    out.reset();
    return true;
  }
  out.emplace();
  return inner(*out);
}

// ---------------------------------------------------------------- records

// After an object: the first required field (declaration order) not seen.
bool check_required(Reader& r, std::span<const Field> fields, uint64_t seen);
// After an array that ended after `count` values.
bool check_array_length(Reader& r, const RecordShape& shape, size_t count);

// read_field(int index) reads the value of field `index` at the cursor.
template <class ReadField>
bool read_record(Reader& r, const RecordShape& shape, ReadField&& read_field) {
  const int c = r.peek();
  if (c == '{') {
    if (!r.enter()) return false;
    uint64_t seen = 0;
    bool first = true;
    bool more = true;
    for (;;) {
      std::string_view key;
      if (!r.next_key(first, key, more)) return false;
      if (!more) break;
      const int index = find_field(shape.fields, key);
      if (index < 0) {
        if (!r.colon() || !r.skip_value()) return false;
        continue;
      }
      const uint64_t bit = uint64_t{1} << index;
      if (seen & bit) return r.fail_consumed(duplicate_field(key));
      seen |= bit;
      if (!r.colon() || !read_field(index)) return false;
    }
    r.close_object();
    return check_required(r, shape.fields, seen);
  }
  if (c == '[') {
    if (!r.enter()) return false;
    bool first = true;
    bool more = true;
    size_t count = 0;
    for (; count < shape.fields.size(); ++count) {
      if (!r.next_element(first, more)) return false;
      if (!more) break;
      if (!read_field(static_cast<int>(count))) return false;
    }
    if (count < shape.fields.size()) {
      r.close_array();
      return check_array_length(r, shape, count);
    }
    return r.end_fixed_array();
  }
  if (c < 0) return r.fail_eof("EOF while parsing a value");
  return r.invalid_type(shape.expected);
}

// ---------------------------------------------------------------- set-aside values

// Where set-aside values are interpreted: errors point at `at`, the closing
// bracket of the object or array they were set aside from.
struct AsideView {
  Reader& reader;
  size_t at;

  const Aside& tree() const { return reader.aside(); }
  const Node& node(uint32_t index) const { return reader.aside().at(index); }
  bool fail(std::string message) const { return reader.fail_at(at, std::move(message)); }
};

// The set-aside fields of one variant: an object (whose tag key, if any, is
// skipped) or an array whose first `first` elements are not fields.
struct Body {
  uint32_t node = 0;
  uint32_t first = 0;
  std::string_view skip_key;
};

bool aside_f32(const AsideView& v, uint32_t node, float& out, std::string_view expected = "f32");
bool aside_unsigned(const AsideView& v, uint32_t node, uint64_t max, std::string_view expected, uint64_t& out);
bool aside_f32_list(const AsideView& v, uint32_t node, std::vector<float>& out);
// A plain enumeration: "name" or {"name":null}; otherwise
// "invalid type: ..., expected string or map".
bool aside_plain_enum(const AsideView& v, uint32_t node, Names names, int& index);
// A tag value: a name, or the number of a name in `names`
// ("invalid value: integer `N`, expected variant index 0 <= i < <count>").
bool aside_variant_index(const AsideView& v, uint32_t node, Names names, int& index);

template <class U>
bool aside_uint(const AsideView& v, uint32_t node, U& out, std::string_view expected) {
  uint64_t value = 0;
  if (!aside_unsigned(v, node, std::numeric_limits<U>::max(), expected, value)) return false;
  out = static_cast<U>(value);
  return true;
}

// The fields of a variant from its body; field(int index, uint32_t node).
// From an object: unknown keys ignored, "duplicate field", "missing field".
// From an array: too few for a required field fail with
// "invalid length P, expected <array_expected>", too many with
// "invalid length N, expected <count> elements in sequence".
template <class ReadField>
bool aside_fields(const AsideView& v, const Body& body, const RecordShape& shape, ReadField&& field) {
  const Node& root = v.node(body.node);
  uint32_t at = body.node + 1;
  if (root.kind == Node::Kind::Object) {
    uint64_t seen = 0;
    for (uint32_t m = 0; m < root.count; ++m) {
      const std::string_view key = v.tree().string(v.node(at));
      const uint32_t value = at + 1;
      at = v.node(value).end;
      if (!body.skip_key.empty() && key == body.skip_key) continue;
      const int index = find_field(shape.fields, key);
      if (index < 0) continue;
      const uint64_t bit = uint64_t{1} << index;
      if (seen & bit) return v.fail(duplicate_field(key));
      seen |= bit;
      if (!field(index, value)) return false;
    }
    for (size_t i = 0; i < shape.fields.size(); ++i) {
      if (shape.fields[i].required && !(seen & (uint64_t{1} << i))) return v.fail(missing_field(shape.fields[i].key));
    }
    return true;
  }
  for (uint32_t skipped = 0; skipped < body.first; ++skipped) at = v.node(at).end;
  const size_t available = root.count - body.first;
  const size_t wanted = shape.fields.size();
  size_t k = 0;
  for (; k < wanted && k < available; ++k) {
    if (!field(static_cast<int>(k), at)) return false;
    at = v.node(at).end;
  }
  for (size_t i = k; i < wanted; ++i) {
    if (shape.fields[i].required) return v.fail(invalid_length(i, shape.array_expected));
  }
  if (available > wanted) return v.fail(invalid_length(available, elements_in_sequence(wanted)));
  return true;
}

// A tagged variant held aside (the tag may be a name or a number);
// interpret(int name, const Body& fields).
template <class Interpret>
bool aside_tagged(const AsideView& v, uint32_t node, const TagShape& tag, Interpret&& interpret) {
  const Node& value = v.node(node);
  int name = -1;
  if (value.kind == Node::Kind::Object) {
    uint32_t at = node + 1;
    for (uint32_t m = 0; m < value.count; ++m) {
      const bool is_tag = v.tree().string(v.node(at)) == tag.key;
      const uint32_t member = at + 1;
      at = v.node(member).end;
      if (!is_tag) continue;
      if (name >= 0) return v.fail(duplicate_field(tag.key));
      if (!aside_variant_index(v, member, tag.names, name)) return false;
    }
    if (name < 0) return v.fail(missing_field(tag.key));
    return interpret(name, Body{node, 0, tag.key});
  }
  if (value.kind == Node::Kind::Array) {
    if (value.count == 0) return v.fail(missing_field(tag.key));
    if (!aside_variant_index(v, node + 1, tag.names, name)) return false;
    return interpret(name, Body{node, 1, {}});
  }
  return v.fail(invalid_type(v.tree().describe(value), tag.expected));
}

// ---------------------------------------------------------------- variants in the text

// A tagged variant at the cursor: an object with the tag key anywhere, or an
// array with the tag first. interpret(int name, const AsideView&, const Body&)
// reads the variant's fields from the values set aside.
template <class Interpret>
bool read_tagged(Reader& r, const TagShape& tag, Interpret&& interpret) {
  const int c = r.peek();
  if (c != '{' && c != '[') return c < 0 ? r.fail_eof("EOF while parsing a value") : r.invalid_type(tag.expected);
  Aside& tree = r.aside();
  const Aside::Mark mark = tree.mark();
  if (!r.enter()) return false;
  int name = -1;
  uint32_t body = 0;
  uint32_t count = 0;
  bool first = true;
  bool more = true;
  if (c == '{') {
    body = tree.open(Node::Kind::Object);
    for (;;) {
      std::string_view key;
      if (!r.next_key(first, key, more)) return false;
      if (!more) break;
      if (key == tag.key) {
        if (name >= 0) return r.fail_consumed(duplicate_field(tag.key));
        if (!r.colon() || !read_variant_name(r, tag.names, name)) return false;
        continue;
      }
      r.keep_string(tree, key);
      if (!r.colon() || !r.set_aside(tree)) return false;
      ++count;
    }
    r.close_object();
    tree.close(body, count);
    if (name < 0) return r.fail_consumed(missing_field(tag.key));
  } else {
    if (!r.next_element(first, more)) return false;
    if (!more) {
      r.close_array();
      return r.fail_consumed(missing_field(tag.key));
    }
    if (!read_variant_name(r, tag.names, name)) return false;
    body = tree.open(Node::Kind::Array);
    for (;;) {
      if (!r.next_element(first, more)) return false;
      if (!more) break;
      if (!r.set_aside(tree)) return false;
      ++count;
    }
    r.close_array();
    tree.close(body, count);
  }
  const AsideView view{r, r.consumed()};
  const bool ok = interpret(name, view, Body{body, 0, {}});
  tree.release(mark);
  return ok;
}

// A record read from an object only, whose own fields are read directly and
// whose other keys are set aside for rest(const AsideView&, uint32_t object)
// (a route: its own keys plus the keys of its target).
template <class ReadField, class ReadRest>
bool read_record_with_rest(Reader& r, const RecordShape& own, ReadField&& read_field, ReadRest&& rest) {
  const int c = r.peek();
  if (c != '{') return c < 0 ? r.fail_eof("EOF while parsing a value") : r.invalid_type(own.expected);
  Aside& tree = r.aside();
  const Aside::Mark mark = tree.mark();
  if (!r.enter()) return false;
  const uint32_t kept = tree.open(Node::Kind::Object);
  uint32_t count = 0;
  uint64_t seen = 0;
  bool first = true;
  bool more = true;
  for (;;) {
    std::string_view key;
    if (!r.next_key(first, key, more)) return false;
    if (!more) break;
    const int index = find_field(own.fields, key);
    if (index < 0) {
      r.keep_string(tree, key);
      if (!r.colon() || !r.set_aside(tree)) return false;
      ++count;
      continue;
    }
    const uint64_t bit = uint64_t{1} << index;
    if (seen & bit) return r.fail_consumed(duplicate_field(key));
    seen |= bit;
    if (!r.colon() || !read_field(index)) return false;
  }
  r.close_object();
  tree.close(kept, count);
  if (!check_required(r, own.fields, seen)) return false;
  const AsideView view{r, r.consumed()};
  const bool ok = rest(view, kept);
  tree.release(mark);
  return ok;
}

}  // namespace lumerand::json
