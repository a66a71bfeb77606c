// UTF-8 decoding: every kind of ill-formed sequence with the prefix it takes,
// and the repair that replaces each such prefix by one U+FFFD.
#include <gtest/gtest.h>

#include <string>

#include "vantorell/kit/utf8.hpp"

namespace vantorell::kit::utf8 {
namespace {

// Checks decode against a table of sequences, then append, valid and repair against decode's
// rules. The expected lengths on faults matter as much as the fault kinds, since repair skips
// exactly that many bytes and writes one U+FFFD for them.
TEST(Utf8, DecodesEachKindOfSequence) {
  struct Case {
    const char* name;
    std::string bytes;
    char32_t code;
    std::size_t length;
    Fault fault;
  };
  const Case cases[] = {
      {"ASCII", "A", U'A', 1, Fault::None},
      {"two bytes", "\xC3\xA9", U'\u00E9', 2, Fault::None},
      {"three bytes", "\xE2\x80\x9C", U'\u201C', 3, Fault::None},
      {"four bytes, the last code point", "\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4, Fault::None},
      {"a continuation byte first", "\x80", 0, 1, Fault::BadLead},
      {"overlong two bytes", "\xC0\xAF", 0, 1, Fault::BadLead},
      {"past the last lead byte", "\xF5\x80\x80\x80", 0, 1, Fault::BadLead},
      {"overlong three bytes", "\xE0\x80\xAF", 0, 1, Fault::BadContinuation},
      {"a surrogate", "\xED\xA0\x80", 0, 1, Fault::BadContinuation},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 1, Fault::BadContinuation},
      {"a bad third byte", "\xE2\x80\x41", 0, 2, Fault::BadContinuation},
      {"cut after two of three bytes", "\xE2\x80", 0, 2, Fault::Truncated},
      {"cut after the lead", "\xF0", 0, 1, Fault::Truncated},
  };
  for (const Case& c : cases) {
    const Decoded d = decode(c.bytes, 0);
    EXPECT_EQ(d.fault, c.fault) << c.name;
    EXPECT_EQ(d.length, c.length) << c.name;
    // After a fault only the kind and length are compared, so the zero codes in those rows go
    // unchecked.
    if (c.fault == Fault::None) {
      EXPECT_EQ(d.code, c.code) << c.name;
    }
  }
}

TEST(Utf8, AppendsWhatDecodesBackAndRepairsEachBadPrefixOnce) {
  // Values at or near both ends of each encoded length, where a wrong bound in append would show.
  for (const char32_t code : {U'\0', U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uFFFD', U'\U00010000', U'\U0010FFFF'}) {
    std::string out;
    append(out, code);
    const Decoded d = decode(out, 0);
    // Comparing the length with out.size() also catches stray bytes after the sequence.
    EXPECT_TRUE(d.ok() && d.code == code && d.length == out.size()) << static_cast<uint32_t>(code);
  }
  EXPECT_TRUE(valid("plain \xC3\xA9t\xC3\xA9"));
  EXPECT_FALSE(valid("ab\xE2\x80"));
  // E2 80 is one prefix and gives one U+FFFD; FF and the cut-off F0 fail separately and give two.
  EXPECT_EQ(repair("a\xE2\x80\x41z\xFF\xF0"), "a\uFFFD" "Az\uFFFD\uFFFD");
}

}  // namespace
}  // namespace vantorell::kit::utf8
