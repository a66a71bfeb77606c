// Records described member by member: each row holds a field's key, whether
// it must be given, and the code that reads and writes its value. The key
// table that the reader matches keys against, and the record's "with N
// elements" text, are made from the rows, so a key and the value it stands
// for sit in one row and nothing can slide when a field is added, moved or
// removed.
//
//   constexpr auto kTuning = json::member_table("struct Tuning", {
//       member<&Tuning::name>("name"), member<&Tuning::cents>("cents", kRequired)});
//   json::read_members(r, kTuning, tuning);
//   json::write_record(w, kTuning, tuning);
//
// `Member` rows read their value from the text; `AsideMember` rows read the
// fields of a variant's alternative from the values set aside (json/read.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "json/read.hpp"
#include "json/shapes.hpp"
#include "json/writer.hpp"

namespace lumerand::json {

// One field of a record read from the text.
template <class Record>
struct Member {
  Field field;
  bool (*read)(Reader&, Record&);
  void (*write)(Writer&, const Record&);
};

// One field of a variant, read from the values set aside.
template <class Record>
struct AsideMember {
  Field field;
  bool (*read)(const AsideView&, uint32_t node, Record&);
  void (*write)(Writer&, const Record&);
};

// A record's rows in declaration order with the key table made from them,
// and the record's names for the reader's messages: "struct Patch" and
// "struct Patch with 4 elements". `TextRoom` holds the second.
template <class Row, std::size_t N, std::size_t TextRoom>
struct Members {
  std::string_view expected;
  std::array<Row, N> rows{};
  std::array<Field, N> fields{};
  std::array<char, TextRoom> array_text{};
  std::size_t array_text_size = 0;

  constexpr std::string_view array_expected() const { return {array_text.data(), array_text_size}; }
  constexpr RecordShape shape() const { return {expected, array_expected(), fields}; }
};

// The table of a record named `expected` with these rows.
template <class Row, std::size_t N, std::size_t NameSize>
constexpr auto member_table(const char (&expected)[NameSize], const Row (&rows)[N]) {
  // " with " + at most 20 digits + " elements"
  Members<Row, N, NameSize + 6 + 20 + 9> table;
  table.expected = std::string_view(expected, NameSize - 1);
  for (std::size_t i = 0; i < N; ++i) {
    table.rows[i] = rows[i];
    table.fields[i] = rows[i].field;
  }
  std::size_t at = 0;
  const auto append = [&](std::string_view text) {
    for (const char c : text) table.array_text[at++] = c;
  };
  append(table.expected);
  append(" with ");
  char digits[20] = {};
  std::size_t count = 0;
  for (std::size_t n = N; count == 0 || n > 0; n /= 10) digits[count++] = static_cast<char>('0' + n % 10);
  while (count > 0) table.array_text[at++] = digits[--count];
  append(N == 1 ? " element" : " elements");
  table.array_text_size = at;
  return table;
}

// The fields of one alternative of a variant, whatever their number; none
// for an alternative without fields.
template <class Record>
struct AsideFields {
  RecordShape shape{"", "", {}};
  std::span<const AsideMember<Record>> rows;
};

template <class Record, std::size_t N, std::size_t R>
constexpr AsideFields<Record> alternative(const Members<AsideMember<Record>, N, R>& table) {
  return {table.shape(), table.rows};
}

// A record at the cursor, each field read by its own row.
template <class Record, std::size_t N, std::size_t R>
bool read_members(Reader& r, const Members<Member<Record>, N, R>& table, Record& record) {
  return read_record(r, table.shape(), [&](int field) { return table.rows[field].read(r, record); });
}

// The fields of a variant's alternative from its set-aside body, each read by
// its own row.
template <class Record>
bool aside_members(const AsideView& v, const Body& body, const AsideFields<Record>& fields, Record& record) {
  return aside_fields(v, body, fields.shape,
                      [&](int field, uint32_t node) { return fields.rows[field].read(v, node, record); });
}

// Every field as a member of the object being written, in declaration order.
template <class Row, std::size_t N, std::size_t R, class Record>
void write_members(Writer& w, const Members<Row, N, R>& table, const Record& record) {
  w.fields(table.fields, [&](int field) { table.rows[field].write(w, record); });
}

template <class Record>
void write_members(Writer& w, const AsideFields<Record>& fields, const Record& record) {
  w.fields(fields.shape.fields, [&](int field) { fields.rows[field].write(w, record); });
}

// The record as an object of every field.
template <class Row, std::size_t N, std::size_t R, class Record>
void write_record(Writer& w, const Members<Row, N, R>& table, const Record& record) {
  w.begin_object();
  write_members(w, table, record);
  w.end_object();
}

}  // namespace lumerand::json
