// Taking arguments out of a call's JSON object.
#include "dispatcher/args.hpp"

#include "json/read.hpp"
#include "json/reader.hpp"

namespace lumerand {

// Splits the argument text once into raw slices by member name, without converting any value. The
// typed getters read a slice later, so a value of the wrong type matters only if its key is asked
// for.
void Args::read_members() {
  // Set before parsing, so a failed read is not tried again and later lookups return the same
  // stored error.
  read_ = true;
  json::Reader reader(text_);
  const auto unreadable = [&] {
    unreadable_ = reader.error_text();
    members_.clear();
  };
  if (reader.peek() != '{') {
    // Any other value is no object: every member is absent.
    if (!reader.skip_value() || !reader.finish()) unreadable();
    return;
  }
  if (!reader.enter()) return unreadable();
  bool first = true;
  bool more = true;
  for (;;) {
    std::string_view key;
    if (!reader.next_key(first, key, more)) return unreadable();
    if (!more) break;
    std::string kept(key);  // the view points into a buffer the next string overwrites
    if (!reader.colon()) return unreadable();
    // The start is taken after peek(), at the value itself. In {"name":"a"} the slice for name is
    // "a" with its quotes.
    reader.peek();
    const std::size_t begin = reader.consumed();
    if (!reader.skip_value()) return unreadable();
    members_.emplace_back(std::move(kept), text_.substr(begin, reader.consumed() - begin));
  }
  reader.close_object();
  // Text left over after the closing brace rejects the whole object, including the members already
  // collected.
  if (!reader.finish()) unreadable();
}

Result<std::optional<std::string_view>> Args::member(std::string_view key) {
  if (!read_) read_members();
  if (unreadable_) return Error{*unreadable_};
  // Searching backwards makes the last duplicate win: {"a":1,"a":2} gives 2.
  for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
    if (it->first == key) return std::optional<std::string_view>(it->second);
  }
  return std::optional<std::string_view>();
}

Result<std::string_view> Args::required(std::string_view key) {
  Result<std::optional<std::string_view>> raw = member(key);
  if (!raw) return Error{raw.error()};
  // Only an absent key fails here. A null is present and goes on to the typed reader.
  if (!raw.value()) return Error{"command " + std::string(command_) + " missing required key " + std::string(key)};
  return *raw.value();
}

Result<std::string> Args::text(std::string_view key) {
  const Result<std::string_view> raw = required(key);
  if (!raw) return Error{raw.error()};
  json::Reader reader(raw.value());
  std::string out;
  if (!json::read_string(reader, out)) return Error{reader.error_message()};
  return out;
}

Result<std::optional<std::string>> Args::optional_text(std::string_view key) {
  const Result<std::optional<std::string_view>> raw = member(key);
  if (!raw) return Error{raw.error()};
  std::optional<std::string> out;
  // An absent member returns none here, before any reader is set up.
  if (!raw.value()) return out;
  json::Reader reader(*raw.value());
  if (!json::read_optional(reader, out, [&](std::string& text) { return json::read_string(reader, text); })) {
    return Error{reader.error_message()};
  }
  return out;
}

Result<double> Args::number(std::string_view key) {
  const Result<std::string_view> raw = required(key);
  if (!raw) return Error{raw.error()};
  json::Reader reader(raw.value());
  // The value passes through a float before widening, so 0.1 comes back as about 0.100000001.
  float out = 0;
  if (!json::read_f32(reader, out, "a number")) return Error{reader.error_message()};
  return out;
}

Result<interface::Config> Args::settings(std::string_view key) {
  const Result<std::string_view> raw = required(key);
  if (!raw) return Error{raw.error()};
  json::Reader reader(raw.value());
  interface::Config config;
  if (!interface::read_config(reader, config)) return Error{reader.error_message()};
  return config;
}

}  // namespace lumerand
