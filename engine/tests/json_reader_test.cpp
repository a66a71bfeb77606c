// The generic reading blocks on their own: records and plain enumerations
// with caller-given expected texts (as the interface settings use them), the
// texts of found values, and strings with escapes and UTF-8.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "json/messages.hpp"
#include "json/read.hpp"

namespace lumerand::json {
namespace {

// A settings-like record: {"channel": u16 required, "profile": enum, "name": string}.
struct Settings {
  uint16_t channel = 0;
  // Index into kProfiles, not an enumeration value: "es9" is stored as 2.
  int profile = 0;
  std::string name;
};

// The order matters twice: it gives the stored index, and it is the order in which an unknown
// variant's message lists the names.
constexpr std::string_view kProfiles[] = {"generic", "es8", "es9", "ntx8cv"};
// The order gives both the number passed to the callback and the position in the array form. The
// flag marks a required field, so only channel can cause a missing field message.
constexpr Field kSettingsFields[] = {{"channel", true}, {"profile", false}, {"name", false}};
// The first text is used when the value is no record at all, as for true; the second when an array
// ends too early, as for [].
constexpr RecordShape kSettings{"struct Clock", "struct Clock with 3 elements", kSettingsFields};

// Folds success and failure into one string, so a table row can hold either. Nothing resets out: a
// field that the text leaves out keeps what the caller's object held.
std::string read_settings(std::string_view text, Settings& out) {
  Reader r(text);
  const bool ok = read_record(r, kSettings, [&](int field) {
    switch (field) {
      // The type name is only message text and must be kept in step with the type of the field by
      // hand.
      case 0: return read_uint(r, out.channel, "u16");
      case 1: return read_plain_enum(r, kProfiles, out.profile, "variant identifier");
      default: return read_string(r, out.name);
    }
  }) && r.finish();
  return ok ? std::string("ok") : r.error_text();
}

TEST(JsonRead, RecordWithCallerTexts) {
  Settings s;
  EXPECT_EQ(read_settings(R"({"profile":{"es9":null},"channel":65535,"name":"a\/b\u0041"})", s), "ok");
  EXPECT_EQ(s.channel, 65535);
  EXPECT_EQ(s.profile, 2);
  EXPECT_EQ(s.name, "a/bA");
  // The array stops before name, which is allowed because name is not required.
  EXPECT_EQ(read_settings(R"([3,"ntx8cv"])", s), "ok");
  EXPECT_EQ(s.profile, 3);

  // A scalar of the wrong type is reported at its last character: the null ends at column 27. A
  // sequence is refused before it is entered, so the list opening at column 21 gives column 20.
  // Variant names are case sensitive, and the object form of a variant holds exactly one key.
  const std::pair<const char*, const char*> rows[] = {
      {R"({"channel":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 16"},
      {R"({"channel":1,"profile":null})", "invalid type: null, expected variant identifier at line 1 column 27"},
      {R"({"channel":1,"profile":"ES8"})",
       "unknown variant `ES8`, expected one of `generic`, `es8`, `es9`, `ntx8cv` at line 1 column 28"},
      {R"({"channel":1,"profile":{"es8":null,"es9":null}})", "expected value at line 1 column 34"},
      {R"({"channel":1,"profile":{"es8":null)", "EOF while parsing an object at line 1 column 34"},
      {R"({"channel":1,"profile":{5:null}})", "invalid type: integer `5`, expected variant identifier at line 1 column 25"},
      {R"({"profile":"es8"})", "missing field `channel` at line 1 column 17"},
      {R"([])", "invalid length 0, expected struct Clock with 3 elements at line 1 column 2"},
      {R"([1,"es8","x",4])", "trailing characters at line 1 column 14"},
      {R"([1 "es8"])", "expected `,` or `]` at line 1 column 4"},
      {R"(true)", "invalid type: boolean `true`, expected struct Clock at line 1 column 4"},
      {R"({"channel":1,"name":["x"]})", "invalid type: sequence, expected a string at line 1 column 20"},
  };
  for (const auto& [text, error] : rows) {
    Settings ignored;
    EXPECT_EQ(read_settings(text, ignored), error) << text;
  }
}

TEST(JsonRead, FoundValueTexts) {
  // The text never uses an exponent, whatever the size, and a whole number keeps ".0" so that it
  // still reads as a float. 1.25e21 becomes 125 followed by 19 zeros, then ".0".
  EXPECT_EQ(positional_text(1e3), "1000.0");
  EXPECT_EQ(positional_text(1e-7), "0.0000001");
  EXPECT_EQ(positional_text(-1.5e-10), "-0.00000000015");
  EXPECT_EQ(positional_text(1.25e21), "1250000000000000000000.0");
  EXPECT_EQ(positional_text(-0.0), "-0.0");
  EXPECT_EQ(positional_text(123.456), "123.456");
  EXPECT_EQ(positional_text(0.1), "0.1");
  // Control characters without a short escape are shown by their code point in hex. The bytes C2
  // 85 form the control character U+0085 and are escaped as one unit, while C3 A9 is a printable
  // letter and stays.
  EXPECT_EQ(found_string("a\"b\\c\nd\re\tf\x1b\x7f\xc2\x85\xc3\xa9"),
            R"(string "a\"b\\c\nd\re\tf\u{1b}\u{7f}\u{85}é")");
  // The smallest int64_t is written as a subtraction because 9223372036854775808 does not fit the
  // type before the minus is applied.
  EXPECT_EQ(found_integer(int64_t{-9223372036854775807 - 1}), "integer `-9223372036854775808`");
  constexpr std::string_view one[] = {"only"};
  // With a single name the words "one of" are dropped.
  EXPECT_EQ(unknown_variant("x", one), "unknown variant `x`, expected `only`");
  EXPECT_EQ(elements_in_sequence(0), "0 elements in sequence");
  EXPECT_EQ(elements_in_sequence(1), "1 element in sequence");
}

// Strings through the generic reader: escapes, surrogate pairs, raw UTF-8
// and what is refused.
TEST(JsonRead, Strings) {
  const auto read = [](std::string_view text, std::string& out) {
    Reader r(text);
    return read_string(r, out) && r.finish() ? std::string("ok") : r.error_text();
  };
  std::string s;
  // A raw literal, so the escapes reach the JSON reader undecoded. The last two form a surrogate
  // pair: 0x10000 + (0x3D << 10) + 0x200 is U+1F600, four bytes in UTF-8.
  EXPECT_EQ(read(R"("\"\\\/\b\f\n\r\t\u0000\u00e9\u20ac\ud83d\ude00")", s), "ok");
  // The length is given because the text holds a zero byte, which would otherwise end it early. It
  // is 9 single bytes plus 2, 3 and 4 for the three longer characters.
  EXPECT_EQ(s, std::string("\"\\/\b\f\n\r\t\0\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", 18));
  EXPECT_EQ(read("\"caf\xc3\xa9 \xf0\x9f\x8e\xb9\"", s), "ok");
  // The same string is used again and holds only the new text, so read_string replaces its target
  // and does not append.
  EXPECT_EQ(s, "caf\xc3\xa9 \xf0\x9f\x8e\xb9");
  // Columns count bytes, and the error points at the byte that breaks the sequence: FF is wrong by
  // itself at column 2, while C3 is a valid start and the quote after it, at column 3, is at
  // fault. If the text ends inside a character, the end of input is reported instead.
  const std::pair<std::string, const char*> rows[] = {
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xc3\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xe0\x80\x80\"", "invalid unicode code point at line 1 column 3"},  // overlong
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 3"},  // surrogate
      {"\"\xf4\x90\x80\x80\"", "invalid unicode code point at line 1 column 3"},  // above U+10FFFF
      {"\"\\u00e9\xc3", "EOF while parsing a string at line 1 column 8"},
      {"\"\\", "EOF while parsing a string at line 1 column 2"},
      {"\"\\ud800\\", "EOF while parsing a string at line 1 column 8"},
      {"\"a\x7f\"", "ok"},
  };
  for (const auto& [text, error] : rows) EXPECT_EQ(read(text, s), error) << text;
}

Number read_number(const std::string& text) {
  Reader r(text);
  Number n;
  EXPECT_TRUE(r.parse_number(n) && r.finish()) << text << ": " << r.error_text();
  return n;
}

// Numbers read as the nearest 64-bit float, whichever way they are written
// (short decimals take a quick exact path, the rest a full conversion).
TEST(JsonRead, NumbersAreCorrectlyRounded) {
  // Each of these must be held as a float, by its point or exponent or because it exceeds 64 bits:
  // 18446744073709551616 is one above the largest uint64_t. 9007199254740993 is 2^53 + 1, halfway
  // between two doubles, and tests the tie.
  const char* fixed[] = {"0.1",  "0.015873015", "-0.0", "1e22",  "1e23", "9007199254740993e0",
                         "9007199254740993.0", "123456789012345678.5", "0.30000000000000004", "2.2250738585072011e-308",
                         "4.9e-324", "1.7976931348623157e308", "0.000000000000000000000000001", "-12.5e-3",
                         "18446744073709551616", "1234567890123456789012345678901234567890e-20"};
  for (const char* text : fixed) {
    const Number n = read_number(text);
    ASSERT_EQ(n.kind, Number::Kind::Float) << text;
    EXPECT_EQ(n.real, std::strtod(text, nullptr)) << text;
  }
  // The fixed seed makes a failure repeatable.
  std::mt19937_64 random(12345);
  for (int i = 0; i < 20000; ++i) {
    // Up to 22 digits, more than a 64-bit integer can always hold, so that long digit strings are
    // covered as well as short ones.
    const int length = 1 + static_cast<int>(random() % 22);
    std::string digits;
    for (int k = 0; k < length; ++k) digits += static_cast<char>('0' + random() % 10);
    const size_t point = random() % digits.size();
    std::string text = (random() % 2 ? "-" : "") + std::string("0.") + digits;
    // JSON allows neither a leading zero before other digits nor a bare leading point, so the
    // point moves inside only when a nonzero digit comes first: 4072 with point 1 gives 4.072.
    // Other cases keep the "0." form.
    if (point > 0 && digits[0] != '0') text = digits.substr(0, point) + "." + digits.substr(point);
    if (random() % 2) text += "e" + std::to_string(static_cast<int>(random() % 60) - 30);
    const Number n = read_number(text);
    ASSERT_EQ(n.real, std::strtod(text.c_str(), nullptr)) << text;
  }
  // Whole numbers stay exact integers up to the limits of uint64_t and int64_t, in separate fields
  // by sign. One step below the lowest int64_t the value moves to real.
  EXPECT_EQ(read_number("18446744073709551615").whole, 18446744073709551615u);
  EXPECT_EQ(read_number("-9223372036854775808").negative, INT64_MIN);
  EXPECT_EQ(read_number("-9223372036854775809").real, -9223372036854775809.0);
}

}  // namespace
}  // namespace lumerand::json
