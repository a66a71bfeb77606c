// Plain values, names and record checks of the typed JSON readers, from the
// text and from set-aside values.
#include "json/read.hpp"

namespace lumerand::json {

namespace {

// Turns JSON into floats, unsigned integers, booleans, strings and indexes into name lists. The
// read_ functions peek at the next byte, pick a branch by it and let the Reader parse; the aside_
// functions judge a value by the kind of its node in a tree. Both ways share accept_unsigned and
// find_name, so range and name errors are worded alike. The two check_ functions look for required
// fields that were not given, by a bit mask for keyed records and by the element count for arrays.
bool is_number_start(int c) { return c == '-' || (c >= '0' && c <= '9'); }

// Checks a number against 0..max; `fail` records an error.
template <class Fail>
bool accept_unsigned(const Number& n, uint64_t max, std::string_view expected, uint64_t& out, Fail&& fail) {
  // A negative number is an invalid value, but a float is an invalid type even when it is whole,
  // such as 5.0. `out` is written only on success. With max 255, 300 is refused as "integer
  // `300`".
  switch (n.kind) {
    case Number::Kind::Unsigned:
      if (n.whole > max) return fail(invalid_value(found_integer(n.whole), expected));
      out = n.whole;
      return true;
    case Number::Kind::Negative:
      return fail(invalid_value(found_integer(n.negative), expected));
    case Number::Kind::Float:
      break;
  }
  return fail(invalid_type(found_float(n.real), expected));
}

}  // namespace

// Keys are short: comparing the length and the first byte first rules out
// almost every other name without a call to memcmp.
static bool same_name(std::string_view a, std::string_view b) {
  // Two empty names are equal; the empty() test keeps a[0] from being read in that case.
  return a.size() == b.size() && (a.empty() || (a[0] == b[0] && a == b));
}

// Gives the position of the key in `fields`, or -1 for an unknown key. The same position serves as
// the bit number in check_required's mask.
int find_field(std::span<const Field> fields, std::string_view key) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (same_name(fields[i].key, key)) return static_cast<int>(i);
  }
  return -1;
}

int find_name(Names names, std::string_view name) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (same_name(names[i], name)) return static_cast<int>(i);
  }
  return -1;
}

// ---------------------------------------------------------------- from the text

bool read_f32(Reader& r, float& out, std::string_view expected) {
  const int c = r.peek();
  if (is_number_start(c)) {
    Number n;
    if (!r.parse_number(n)) return false;
    out = n.as_f32();
    return true;
  }
  // A negative peek is the end of the text. It is tested before the type error, so that cut-off
  // input is not reported as a value of the wrong type.
  if (c < 0) return r.fail_eof("EOF while parsing a value");
  return r.invalid_type(expected);
}

bool read_unsigned(Reader& r, uint64_t max, std::string_view expected, uint64_t& out) {
  const int c = r.peek();
  if (is_number_start(c)) {
    Number n;
    if (!r.parse_number(n)) return false;
    // The number is already parsed here, so the error goes through fail_consumed; invalid_type
    // below serves a value that was only peeked at.
    return accept_unsigned(n, max, expected, out, [&](std::string m) { return r.fail_consumed(std::move(m)); });
  }
  if (c < 0) return r.fail_eof("EOF while parsing a value");
  return r.invalid_type(expected);
}

bool read_bool(Reader& r, bool& out, std::string_view expected) {
  const int c = r.peek();
  if (c == 't' || c == 'f') {
    Node::Kind kind;
    return r.parse_literal(kind, out);
  }
  if (c < 0) return r.fail_eof("EOF while parsing a value");
  return r.invalid_type(expected);
}

bool read_string(Reader& r, std::string& out, std::string_view expected) {
  const int c = r.peek();
  if (c == '"') {
    std::string_view text;
    if (!r.parse_string(text)) return false;
    // Copies the characters, so `out` does not depend on the view that parse_string gave.
    out.assign(text);
    return true;
  }
  if (c < 0) return r.fail_eof("EOF while parsing a value");
  return r.invalid_type(expected);
}

// At a peeked '"': a name that must be one of `names`.
static bool read_name(Reader& r, Names names, int& index) {
  std::string_view name;
  if (!r.parse_string(name)) return false;
  // An unknown name leaves -1 in `index`, so callers must test the result before they use it as a
  // subscript.
  index = find_name(names, name);
  if (index < 0) return r.fail_consumed(unknown_variant(name, names));
  return true;
}

bool read_variant_name(Reader& r, Names names, int& index) {
  const int c = r.peek();
  if (c == '"') return read_name(r, names, index);
  if (c < 0) return r.fail_eof("EOF while parsing a value");
  return r.invalid_type("variant identifier");
}

// Takes a bare name or an object with the name as its one key and null as its value: for the names
// a and b, both "b" and {"b": null} give index 1. An empty `wrong_type` selects the general
// "expected value" error for anything else.
bool read_plain_enum(Reader& r, Names names, int& index, std::string_view wrong_type) {
  int c = r.peek();
  if (c == '"') return read_name(r, names, index);
  if (c == '{') {
    // {"name": null}
    if (!r.enter()) return false;
    // The name is checked before the value is looked at, so an unknown name is the error reported
    // even if the value is wrong too.
    if (!read_variant_name(r, names, index) || !r.colon()) return false;
    c = r.peek();
    if (c == 'n') {
      Node::Kind kind;
      bool value;
      if (!r.parse_literal(kind, value)) return false;
    } else if (c < 0) {
      return r.fail_eof("EOF while parsing a value");
    } else {
      return r.invalid_type("unit");
    }
    c = r.peek();
    if (c == '}') {
      r.close_object();
      return true;
    }
    // A second key ends up here as well: after {"a": null the next byte is a comma, not a brace.
    if (c < 0) return r.fail_eof("EOF while parsing an object");
    return r.fail_consumed("expected value");
  }
  if (c < 0) return r.fail_eof("EOF while parsing a value");
  if (wrong_type.empty()) return r.fail_peeked("expected value");
  return r.invalid_type(wrong_type);
}

bool check_required(Reader& r, std::span<const Field> fields, uint64_t seen) {
  for (size_t i = 0; i < fields.size(); ++i) {
    // Bit i of `seen` stands for fields[i], which limits a record to 64 fields. The first gap in
    // declaration order is reported: with seen = 0b101, that is field 1 if it is required.
    if (fields[i].required && !(seen & (uint64_t{1} << i))) return r.fail_consumed(missing_field(fields[i].key));
  }
  return true;
}

bool check_array_length(Reader& r, const RecordShape& shape, size_t count) {
  for (size_t i = count; i < shape.fields.size(); ++i) {
    // Missing optional elements are passed over, and the length reported is the index of the first
    // missing required one. With two elements given, field 2 optional and field 3 required, the
    // message says length 3.
    if (shape.fields[i].required) return r.fail_consumed(invalid_length(i, shape.array_expected));
  }
  return true;
}

// ---------------------------------------------------------------- set aside

bool aside_f32(const AsideView& v, uint32_t node, float& out, std::string_view expected) {
  const Node& n = v.node(node);
  if (n.kind != Node::Kind::Number) return v.fail(invalid_type(v.tree().describe(n), expected));
  out = n.number.as_f32();
  return true;
}

bool aside_unsigned(const AsideView& v, uint32_t node, uint64_t max, std::string_view expected, uint64_t& out) {
  const Node& n = v.node(node);
  if (n.kind != Node::Kind::Number) return v.fail(invalid_type(v.tree().describe(n), expected));
  return accept_unsigned(n.number, max, expected, out, [&](std::string m) { return v.fail(std::move(m)); });
}

bool aside_f32_list(const AsideView& v, uint32_t node, std::vector<float>& out) {
  const Node& list = v.node(node);
  if (list.kind != Node::Kind::Array) return v.fail(invalid_type(v.tree().describe(list), "a sequence"));
  out.clear();
  out.reserve(list.count);
  // The elements follow their list in the node array, the first one directly after it.
  uint32_t at = node + 1;
  for (uint32_t i = 0; i < list.count; ++i) {
    float value = 0;
    // On failure `out` keeps the elements before the bad one; its old contents are already gone.
    if (!aside_f32(v, at, value)) return false;
    out.push_back(value);
    at = v.node(at).end;
  }
  return true;
}

bool aside_plain_enum(const AsideView& v, uint32_t node, Names names, int& index) {
  const Node& n = v.node(node);
  std::string_view name;
  if (n.kind == Node::Kind::String) {
    name = v.tree().string(n);
  } else if (n.kind == Node::Kind::Object) {
    // Refuses the empty object too, so the key at node + 1 and its value at node + 2 exist below.
    if (n.count != 1) return v.fail(invalid_value("map", "map with a single key"));
    name = v.tree().string(v.node(node + 1));
    const Node& value = v.node(node + 2);
    if (value.kind != Node::Kind::Null) {
      // Keeps the order of read_plain_enum: an unknown name is reported ahead of a value that is
      // not null.
      if (find_name(names, name) < 0) return v.fail(unknown_variant(name, names));
      return v.fail(invalid_type(v.tree().describe(value), "unit"));
    }
  } else {
    return v.fail(invalid_type(v.tree().describe(n), "string or map"));
  }
  index = find_name(names, name);
  if (index < 0) return v.fail(unknown_variant(name, names));
  return true;
}

// Unlike read_variant_name, this also takes the variant's position as a number.
bool aside_variant_index(const AsideView& v, uint32_t node, Names names, int& index) {
  const Node& n = v.node(node);
  if (n.kind == Node::Kind::String) {
    const std::string_view name = v.tree().string(n);
    index = find_name(names, name);
    if (index < 0) return v.fail(unknown_variant(name, names));
    return true;
  }
  if (n.kind == Node::Kind::Number && n.number.kind == Number::Kind::Unsigned) {
    // With three names, 2 is accepted and 3 is an invalid value. Negative numbers and floats never
    // get here and end as an invalid type.
    if (n.number.whole >= names.size()) {
      return v.fail(invalid_value(found_integer(n.number.whole),
                                  "variant index 0 <= i < " + std::to_string(names.size())));
    }
    index = static_cast<int>(n.number.whole);
    return true;
  }
  return v.fail(invalid_type(v.tree().describe(n), "variant identifier"));
}

}  // namespace lumerand::json
