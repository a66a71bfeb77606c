// The audio-interface settings: reading with the reader's messages and
// positions, the compact and indented writers, and the round trip.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "interface/config.hpp"

namespace lumerand::interface {
namespace {

// Fills every optional setting, so the writers that use it have no null to emit; the nulls are
// covered by the default and clock-only settings. The quotes inside the device name force the
// writers to escape. Changing a value here means changing both the compact and the indented
// expected texts.
Config full_config() {
  Config config;
  config.device = "ES-8 \"main\"";
  config.input = "ES-9";
  config.profile = Profile::Es8;
  Es5 es5;
  es5.left = 6;
  // The list is deliberately not a palindrome: read backwards it would be gates, none, none, cv,
  // gates, so a writer or reader that reverses it fails.
  es5.headers = {Header::Gates, Header::Cv, Header::None, Header::None, Header::Gates};
  es5.esx_volts = 10;
  config.es5 = es5;
  config.es10 = Es10{8, 4};
  // Channel, pulses per quarter note and reset all differ, so two swapped fields would show in the
  // written text.
  config.clock = CvClock{2, 24, 3};
  return config;
}

// Each text must give a whole Config equal to the expected one. The expected values set only what
// their text mentions, so the comparison also checks that the other fields keep their defaults.
TEST(InterfaceConfigRead, AcceptedForms) {
  struct Case {
    const char* text;
    Config expected;
  };
  Config named;
  named.device = "Expert Sleepers ES-8";
  named.profile = Profile::Es8;
  Config clocked;
  // An empty reset is what a missing key gives. The object with two keys and the two-element array
  // must both lead to this same value.
  clocked.clock = CvClock{0, 24, std::nullopt};
  Config reset;
  // 65535 is the highest channel a 16-bit field takes, and a reset of 0 is a real value, distinct
  // from no reset. The matching text puts reset first and channel last, so the order of keys must
  // not matter.
  reset.clock = CvClock{65535, 0.5f, 0};
  // In the array form the place decides the field: device, input, profile. The null leaves the
  // input empty and the places after the third keep their defaults.
  Config positional;
  positional.device = "a";
  positional.profile = Profile::Es9;
  Config nulls;
  Config es10;
  // A profile may also be written as an object whose single key is the name and whose value is
  // null.
  es10.profile = Profile::Ntx8cv;
  es10.es10 = Es10{0, 65535};
  const Case cases[] = {
      {"{}", Config{}},
      {" [ ] ", Config{}},
      {R"({"device":"Expert Sleepers ES-8","profile":"es8","colour":[1,{"x":2}]})", named},
      {R"({"clock":{"channel":0,"ppqn":24}})", clocked},
      {R"({"clock":{"reset":0,"ppqn":0.5,"channel":65535}})", reset},
      {R"({"clock":[0,24]})", clocked},
      {R"(["a",null,"es9"])", positional},
      {R"({"device":null,"input":null,"es5":null,"es10":null,"clock":null})", nulls},
      {R"({"profile":{"ntx8cv":null},"es10":[0,65535]})", es10},
  };
  for (const Case& c : cases) {
    const Result<Config> read = Config::from_json(c.text);
    // Stops the whole test at the first text that is refused, before its value is used; a wrong
    // value below is only recorded and the loop goes on.
    ASSERT_TRUE(read.ok()) << c.text << ": " << read.error();
    EXPECT_EQ(read.value(), c.expected) << c.text;
  }
}

TEST(InterfaceConfigRead, EsFiveInsideTheSettings) {
  const Result<Config> read =
      Config::from_json(R"({"profile":"es9","es5":{"left":6,"headers":["gates","cv","none","none","gates"]}})");
  ASSERT_TRUE(read.ok()) << read.error();
  // Must stop the test when empty, because the lines below dereference the optional.
  ASSERT_TRUE(read.value().es5.has_value());
  EXPECT_EQ(read.value().es5->left, 6);
  EXPECT_EQ(read.value().es5->headers[1], Header::Cv);
  // The text has no key for the volts, so 5 is the default.
  EXPECT_EQ(read.value().es5->esx_volts, 5.0f);
}

// Messages are compared whole, so wording and position are both fixed. The column is that of the
// last character read: 65536 fills columns 20 to 24 and is reported at 24, while a missing field
// is reported at the brace that closes its object. A repeated key is refused at the key itself,
// before its value.
TEST(InterfaceConfigRead, Errors) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"({"es10":{"outputs":8}})", "missing field `inputs` at line 1 column 21"},
      {R"({"device":"a","device":"b"})", "duplicate field `device` at line 1 column 22"},
      {R"({"clock":{"channel":1}})", "missing field `ppqn` at line 1 column 22"},
      {R"({"clock":{"ppqn":24}})", "missing field `channel` at line 1 column 20"},
      {R"({"profile":null})", "invalid type: null, expected variant identifier at line 1 column 15"},
      {R"({"profile":"ES8"})", "unknown variant `ES8`, expected one of `generic`, `es8`, `es9`, `ntx8cv` at line 1 column 16"},
      {R"({"profile":"Es8"})", "unknown variant `Es8`, expected one of `generic`, `es8`, `es9`, `ntx8cv` at line 1 column 16"},
      {R"({"es10":{"outputs":65536,"inputs":0}})", "invalid value: integer `65536`, expected u16 at line 1 column 24"},
      {R"({"es10":{"outputs":-1,"inputs":0}})", "invalid value: integer `-1`, expected u16 at line 1 column 21"},
      {R"({"clock":{"channel":1.5,"ppqn":24}})", "invalid type: floating point `1.5`, expected u16 at line 1 column 23"},
      {R"({"clock":{"channel":0,"ppqn":24,"reset":70000}})", "invalid value: integer `70000`, expected u16 at line 1 column 45"},
      {R"({"clock":{"channel":0,"ppqn":"24"}})", "invalid type: string \"24\", expected f32 at line 1 column 33"},
      {R"({"device":5})", "invalid type: integer `5`, expected a string at line 1 column 11"},
      {R"({"es10":true})", "invalid type: boolean `true`, expected struct Es10 at line 1 column 12"},
      {R"({"clock":"x"})", "invalid type: string \"x\", expected struct CvClock at line 1 column 12"},
      {R"("es8")", "invalid type: string \"es8\", expected struct Config at line 1 column 5"},
      {R"({"es10":[8]})", "invalid length 1, expected struct Es10 with 2 elements at line 1 column 11"},
      {R"([null,null,"generic",null,null,null,1])", "trailing characters at line 1 column 37"},
      {R"({"es5":{"left":0}})", "missing field `headers` at line 1 column 17"},
      {R"({} x)", "trailing characters at line 1 column 4"},
      {R"({"device":"a")", "EOF while parsing an object at line 1 column 13"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const Case& c : cases) {
    const Result<Config> read = Config::from_json(c.text);
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error(), c.message) << c.text;
  }
}

TEST(InterfaceConfigWrite, CompactWritesEveryKeyInOrder) {
  EXPECT_EQ(Config{}.to_json(),
            R"({"device":null,"input":null,"profile":"generic","es5":null,"es10":null,"clock":null})");
  // Floating-point settings keep a decimal point even when whole, so 10 is written as 10.0, while
  // the integer fields stay bare.
  EXPECT_EQ(full_config().to_json(),
            R"({"device":"ES-8 \"main\"","input":"ES-9","profile":"es8",)"
            R"("es5":{"left":6,"headers":["gates","cv","none","none","gates"],"esxVolts":10.0},)"
            R"("es10":{"outputs":8,"inputs":4},"clock":{"channel":2,"ppqn":24.0,"reset":3}})");
}

// Fixes the layout character by character: two spaces for each level, one array element to a line,
// and no line break after the last brace.
TEST(InterfaceConfigWrite, IndentedLayoutOfTheSettingsFile) {
  EXPECT_EQ(full_config().to_json_pretty(),
            "{\n"
            "  \"device\": \"ES-8 \\\"main\\\"\",\n"
            "  \"input\": \"ES-9\",\n"
            "  \"profile\": \"es8\",\n"
            "  \"es5\": {\n"
            "    \"left\": 6,\n"
            "    \"headers\": [\n"
            "      \"gates\",\n"
            "      \"cv\",\n"
            "      \"none\",\n"
            "      \"none\",\n"
            "      \"gates\"\n"
            "    ],\n"
            "    \"esxVolts\": 10.0\n"
            "  },\n"
            "  \"es10\": {\n"
            "    \"outputs\": 8,\n"
            "    \"inputs\": 4\n"
            "  },\n"
            "  \"clock\": {\n"
            "    \"channel\": 2,\n"
            "    \"ppqn\": 24.0,\n"
            "    \"reset\": 3\n"
            "  }\n"
            "}");
  // An absent group is a bare null on its key's line, and an empty reset inside a present clock is
  // still written.
  Config clock_only;
  clock_only.clock = CvClock{0, 24, std::nullopt};
  EXPECT_EQ(clock_only.to_json_pretty(),
            "{\n"
            "  \"device\": null,\n"
            "  \"input\": null,\n"
            "  \"profile\": \"generic\",\n"
            "  \"es5\": null,\n"
            "  \"es10\": null,\n"
            "  \"clock\": {\n"
            "    \"channel\": 0,\n"
            "    \"ppqn\": 24.0,\n"
            "    \"reset\": null\n"
            "  }\n"
            "}");
}

TEST(InterfaceConfigWrite, WrittenTextReadsBackEqual) {
  Config huge_ppqn;
  // The largest finite float: written with too few digits it could read back as a neighbouring
  // value or as infinity.
  huge_ppqn.clock = CvClock{1, 3.4028235e38f, std::nullopt};
  // A number beyond the 32-bit range reads as infinity; it is written so that
  // the file still reads.
  Config infinite_ppqn;
  infinite_ppqn.clock = CvClock{1, std::numeric_limits<float>::infinity(), 2};
  for (const Config& config : {Config{}, full_config(), huge_ppqn, infinite_ppqn}) {
    // Both writers go through the same reader, which makes eight round trips for the four
    // settings.
    for (const std::string& text : {config.to_json(), config.to_json_pretty()}) {
      const Result<Config> read = Config::from_json(text);
      ASSERT_TRUE(read.ok()) << text << ": " << read.error();
      EXPECT_EQ(read.value(), config) << text;
    }
  }
}

// The reader accepts a key it does not know, but Config has no place to keep it, so reading a file
// and writing it back loses that key.
TEST(InterfaceConfigWrite, KeysOfNoMeaningAreDroppedWhenWrittenBack) {
  const Result<Config> read = Config::from_json(R"({"device":"ES-8","profile":"es8","colour":"red"})");
  ASSERT_TRUE(read.ok()) << read.error();
  // Keys the text left out come back as explicit nulls.
  EXPECT_EQ(read.value().to_json(),
            R"({"device":"ES-8","input":null,"profile":"es8","es5":null,"es10":null,"clock":null})");
}

}  // namespace
}  // namespace lumerand::interface
