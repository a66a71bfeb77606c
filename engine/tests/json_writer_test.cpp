// The JSON writer: layouts, escapes and the shortest float text of each width.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "json/writer.hpp"

namespace lumerand::json {
namespace {

// Compares the writer's output with exact text. The two helpers here isolate the number
// formatting, which is tested first for its wording and then by reading the text back. The other
// tests drive a Writer through begin, key, value and end calls; no test writes a comma or an
// indent, because the Writer works those out from the calls it has seen. Inside an object each
// value needs its key first.
std::string float_text(float value) {
  std::string out;
  append_float(out, value);
  return out;
}

std::string double_text(double value) {
  std::string out;
  append_double(out, value);
  return out;
}

TEST(JsonWriter, FloatsAreShortestAndKeepAFractionalZero) {
  struct Case {
    float value;
    const char* text;
  };
  // Whole values keep ".0", and the sign of negative zero is kept. 16777216 is 2^24 and must
  // appear in full, without an exponent.
  const Case cases[] = {
      {1.0f, "1.0"},   {24.0f, "24.0"}, {0.1f, "0.1"},   {-0.0f, "-0.0"},
      {0.3f, "0.3"},   {-5.0f, "-5.0"}, {0.25f, "0.25"}, {16777216.0f, "16777216.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(float_text(c.value), c.text) << c.text;
  // JSON has no text for infinity or NaN, so both become null.
  EXPECT_EQ(float_text(std::numeric_limits<float>::infinity()), "null");
  EXPECT_EQ(float_text(std::nanf("")), "null");
  // 0.1 as a double needs all its digits once widened from a float.
  EXPECT_EQ(double_text(0.1), "0.1");
  EXPECT_EQ(double_text(static_cast<double>(0.1f)), "0.10000000149011612");
  EXPECT_EQ(double_text(-std::numeric_limits<double>::infinity()), "null");
}

TEST(JsonWriter, FloatTextReadsBackToTheSameValue) {
  // Includes the largest float, the smallest normal one and the smallest of all, 1e-45. Reading
  // back with strtof rounds straight to float, without a detour through double.
  const float floats[] = {3.4028235e38f, 1.17549435e-38f, 1e-45f, 123456.79f, 1e20f, 7e-10f, 0.333333343f};
  for (float f : floats) {
    const std::string text = float_text(f);
    EXPECT_EQ(std::strtof(text.c_str(), nullptr), f) << text;
  }
  const double doubles[] = {1.7976931348623157e308, 5e-324, 0.30000000000000004, 1e100, 123456789.125};
  for (double d : doubles) {
    const std::string text = double_text(d);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), d) << text;
  }
}

TEST(JsonWriter, CompactLayout) {
  Writer w;
  w.begin_object();
  w.key("a");
  // The overload follows the argument's type, so the width is spelled out. The value of "big"
  // below exceeds int64_t and needs the unsigned one.
  w.number(int64_t{-3});
  w.key("list");
  w.begin_array();
  w.number(1.5f);
  w.boolean(true);
  w.null();
  // Empty containers in a row check that a comma separates neighbours but none appears inside.
  w.begin_object();
  w.end_object();
  w.begin_array();
  w.end_array();
  w.end_array();
  w.key("big");
  w.number(uint64_t{18446744073709551615u});
  w.key("s");
  w.string("q\"\\\n\t\x01\x1f\xc3\xa9/");
  w.end_object();
  EXPECT_EQ(w.text(),
            R"({"a":-3,"list":[1.5,true,null,{},[]],"big":18446744073709551615,"s":"q\"\\\n\t\u0001\u001fé/"})");
}

TEST(JsonWriter, IndentedLayout) {
  Writer w(2);
  w.begin_object();
  w.key("device");
  w.string("ES-8");
  w.key("es5");
  w.begin_object();
  w.key("headers");
  w.begin_array();
  w.string("none");
  w.string("cv");
  w.end_array();
  w.key("empty");
  // An empty list closes on the same line even in the indented layout.
  w.begin_array();
  w.end_array();
  w.end_object();
  w.key("ppqn");
  w.number(24.0f);
  w.end_object();
  EXPECT_EQ(w.text(),
            "{\n"
            "  \"device\": \"ES-8\",\n"
            "  \"es5\": {\n"
            "    \"headers\": [\n"
            "      \"none\",\n"
            "      \"cv\"\n"
            "    ],\n"
            "    \"empty\": []\n"
            "  },\n"
            "  \"ppqn\": 24.0\n"
            "}");
}

// A record is written from the same field table its reader uses, in the
// table's order; member() picks the value call by the value's kind, and a
// text literal stays a string (it would convert to true before string_view).
TEST(JsonWriter, RecordsFromTheirFieldTableAndMembersByKind) {
  static constexpr Field kFields[] = {{"first", true}, {"second", false}, {"third", false}};
  constexpr RecordShape kShape{"struct Three", "", kFields};
  const std::optional<std::string> none;
  const std::optional<float> held = 0.5f;
  Writer w;
  w.begin_object();
  w.member("literal", "text");
  w.member("flag", false);
  // A uint8_t is a character type in C++, so this checks that it is written as the number 7 and
  // not as a character.
  w.member("count", uint8_t{7});
  w.member("none", none);
  // A callable writes the value itself, after the key. record() then calls its own callback for
  // each field with the key already written, so each branch must write exactly one value.
  w.member("record", [&] {
    w.record(kShape, [&](int field) {
      switch (field) {
        case 0: return w.number(int64_t{field});
        // The inner callback runs only when there is a value; an empty optional gives null.
        case 1: return w.value_or_null(held, [&](float value) { w.number(value); });
        default: return w.value_or_null(std::optional<int64_t>{}, [&](int64_t value) { w.number(value); });
      }
    });
  });
  w.end_object();
  EXPECT_EQ(w.text(),
            R"({"literal":"text","flag":false,"count":7,"none":null,"record":{"first":0,"second":0.5,"third":null}})");
}

TEST(JsonWriter, FragmentAtADepthAndRawValues) {
  // A member written on its own, laid out for one enclosing level.
  Writer w(2, 1);
  w.key("port");
  w.begin_object();
  w.key("x");
  // raw() inserts the text as it stands, so it stays compact inside an indented document.
  w.raw(R"({"type":"channel","index":3})");
  w.end_object();
  EXPECT_EQ(w.text(), "\"port\": {\n    \"x\": {\"type\":\"channel\",\"index\":3}\n  }");
}

}  // namespace
}  // namespace lumerand::json
