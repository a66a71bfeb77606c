// ES-5 settings as JSON: null or the object/array form with its messages, and
// the compact and indented writers.
#include <gtest/gtest.h>

#include <string>

#include "cv/es5.hpp"
#include "cv/es5_json.hpp"
#include "json/read.hpp"

namespace lumerand {
namespace {

// Pins the JSON form of the ES-5 settings from both sides: texts that must read as one known
// value, the exact message and column of each refusal, and the exact text written. The value built
// here is what the reading, writing and embedding tests compare against. The embedding test goes a
// level lower, through json::Writer and json::Reader inside a larger object, then sends a changed
// value through the compact form and back.
Es5 sample() {
  Es5 es5;
  es5.left = 6;
  es5.headers = {Header::Gates, Header::Cv, Header::None, Header::None, Header::Cv};
  es5.esx_volts = 10;
  return es5;
}

TEST(Es5Json, Reads) {
  // Two layers are checked: the Result says whether the text was valid, the optional inside it
  // whether there are settings. A null is valid and gives an empty optional, not an error.
  const Result<std::optional<Es5>> none = Es5::from_json(" null ");
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_FALSE(none.value().has_value());

  // The second text has its keys in another order, an unknown key to skip, 10.0 for 10 and
  // {"cv":null} for "cv". The third gives the fields by position: left, headers, volts.
  const char* texts[] = {
      R"({"left":6,"headers":["gates","cv","none","none","cv"],"esxVolts":10})",
      R"({"esxVolts":10.0,"x":[1],"headers":["gates",{"cv":null},"none","none","cv"],"left":6})",
      R"([6,["gates","cv","none","none","cv"],10])",
  };
  for (const char* text : texts) {
    const Result<std::optional<Es5>> read = Es5::from_json(text);
    ASSERT_TRUE(read.ok()) << text << ": " << read.error();
    ASSERT_TRUE(read.value().has_value());
    EXPECT_EQ(*read.value(), sample()) << text;
  }
  // The array form may stop after the required fields, so esxVolts falls back to 5. 65535 is the
  // largest left that fits; the error table refuses 65536.
  const Result<std::optional<Es5>> defaults = Es5::from_json(R"([65535,["none","none","none","none","none"]])");
  ASSERT_TRUE(defaults.ok()) << defaults.error();
  EXPECT_EQ(defaults.value()->left, 65535);
  EXPECT_EQ(defaults.value()->esx_volts, 5.0f);
}

TEST(Es5Json, Errors) {
  // Columns count from 1. A missing field is only known at the closing brace: {"left":0} has 10
  // characters, so the column is 10. A sixth header is reported where it begins, at column 57,
  // while a list of four is reported at its closing bracket.
  const std::pair<const char*, const char*> rows[] = {
      {R"({"headers":["none","none","none","none","none"]})", "missing field `left` at line 1 column 48"},
      {R"({"left":0})", "missing field `headers` at line 1 column 10"},
      {R"({"left":0,"left":1})", "duplicate field `left` at line 1 column 16"},
      {R"({"left":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 13"},
      {R"({"left":-1})", "invalid value: integer `-1`, expected u16 at line 1 column 10"},
      {R"({"left":1.5})", "invalid type: floating point `1.5`, expected u16 at line 1 column 11"},
      {R"({"left":0,"headers":["none","gates","cv","none"]})",
       "invalid length 4, expected an array of length 5 at line 1 column 48"},
      {R"({"left":0,"headers":["none","none","none","none","none","none"]})",
       "trailing characters at line 1 column 57"},
      {R"({"left":0,"headers":["none","none","esx","none","none"]})",
       "unknown variant `esx`, expected one of `none`, `gates`, `cv` at line 1 column 40"},
      {R"({"left":0,"headers":["none",2,"none","none","none"]})",
       "invalid type: integer `2`, expected variant identifier at line 1 column 29"},
      {R"({"left":0,"headers":["none",null,"none","none","none"]})",
       "invalid type: null, expected variant identifier at line 1 column 32"},
      {R"({"left":0,"headers":"none"})", "invalid type: string \"none\", expected an array of length 5 at line 1 column 26"},
      {R"([0])", "invalid length 1, expected struct Es5 with 3 elements at line 1 column 3"},
      {R"([0,["none","none","none","none","none"],5,1])", "trailing characters at line 1 column 43"},
      {R"(5)", "invalid type: integer `5`, expected struct Es5 at line 1 column 1"},
      {R"("es5")", "invalid type: string \"es5\", expected struct Es5 at line 1 column 5"},
      {R"({"left":0,"headers":["none","none","none","none","none"],"esxVolts":null})",
       "invalid type: null, expected f32 at line 1 column 72"},
      {R"(null x)", "trailing characters at line 1 column 6"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& [text, error] : rows) {
    const Result<std::optional<Es5>> read = Es5::from_json(text);
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_EQ(read.error(), error) << text;
  }
}

TEST(Es5Json, Writes) {
  // The writers give a whole member, key included, so the result is a fragment and not a JSON
  // document by itself.
  EXPECT_EQ(Es5::to_json(std::nullopt), R"("es5":null)");
  EXPECT_EQ(Es5::to_json(sample()), R"("es5":{"left":6,"headers":["gates","cv","none","none","cv"],"esxVolts":10.0})");
  EXPECT_EQ(Es5::to_json_pretty(std::nullopt, 1), R"("es5": null)");
  // Depth 1 means the member sits inside one enclosing object: its fields are indented by four
  // spaces and its closing brace by two, while the key has no indent of its own.
  EXPECT_EQ(Es5::to_json_pretty(sample(), 1),
            "\"es5\": {\n"
            "    \"left\": 6,\n"
            "    \"headers\": [\n"
            "      \"gates\",\n"
            "      \"cv\",\n"
            "      \"none\",\n"
            "      \"none\",\n"
            "      \"cv\"\n"
            "    ],\n"
            "    \"esxVolts\": 10.0\n"
            "  }");
}

TEST(Es5Json, EmbeddedInALargerDocument) {
  // How the interface settings use it: the member inside their own object.
  json::Writer w(2);
  w.begin_object();
  w.key("profile");
  w.string("es9");
  // The two sides differ: write_es5 writes the key as well as the value, while read_es5 below is
  // called with the key already consumed by read_record.
  write_es5(w, sample());
  w.end_object();
  const std::string text = w.take();
  EXPECT_EQ(text.substr(0, 32), "{\n  \"profile\": \"es9\",\n  \"es5\": {");

  json::Reader r(text);
  std::optional<Es5> es5;
  std::string profile;
  // The callback gets a field's index in this table, 0 for profile and 1 for es5, so the table
  // order and the test on field must change together.
  static constexpr json::Field kFields[] = {{"profile", false}, {"es5", false}};
  static constexpr json::RecordShape kConfig{"struct Config", "struct Config with 2 elements", kFields};
  const bool ok = json::read_record(r, kConfig, [&](int field) {
    return field == 0 ? json::read_string(r, profile) : read_es5(r, es5);
  }) && r.finish();
  ASSERT_TRUE(ok) << r.error_text();
  EXPECT_EQ(profile, "es9");
  ASSERT_TRUE(es5.has_value());
  EXPECT_EQ(*es5, sample());

  // Round trip of the compact member, odd values included.
  Es5 odd = sample();
  odd.esx_volts = 0.1f;
  odd.left = 65535;
  const std::string member = Es5::to_json(odd);
  // from_json takes the value alone, so the six characters of the key and its colon are cut off
  // first.
  const Result<std::optional<Es5>> back = Es5::from_json(member.substr(std::string("\"es5\":").size()));
  ASSERT_TRUE(back.ok()) << back.error();
  // An empty optional never equals a value, so this also fails if the settings came back as null.
  EXPECT_EQ(back.value(), odd);
}

}  // namespace
}  // namespace lumerand
