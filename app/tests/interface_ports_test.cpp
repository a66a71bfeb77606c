// Device-name profiles, front-panel labels, the ES-5 rule and the port and
// input lists built from them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "interface/ports.hpp"
#include "interface/upper_case.hpp"

namespace lumerand::interface {

// Profiles by name in failure messages.
static void PrintTo(Profile profile, std::ostream* out) { *out << profile.name(); }

namespace {

// The rows fix three rules. The name is upper-cased before matching, so "es_9" counts. A hyphen,
// underscore or space must stand between ES and the digit, so "ES8" stays generic. When several
// names match, ES-9 wins over ES-8, and ES-8 over NTX.
TEST(InterfaceProfile, DetectFromDeviceName) {
  struct Case {
    const char* name;
    Profile expected;
  };
  const Case cases[] = {
      {"Expert Sleepers ES-8", Profile::Es8},
      {"es_9", Profile::Es9},
      {"ntx8cv", Profile::Ntx8cv},
      {"ES8", Profile::Generic},
      {"ES 8 USB", Profile::Es8},
      {"Built-in Output", Profile::Generic},
      {"", Profile::Generic},
      {"ES-8 and ES-9 together", Profile::Es9},
      {"ES-8 ntx", Profile::Es8},
      {"eſ-9", Profile::Es9},             // long s upper-cases to S
      {"\xC5\x89tx", Profile::Ntx8cv},   // ŉ upper-cases to ʼN
      {"ﬆudio \xC3\xA9 es_8", Profile::Es8},  // ligature and é upper-cased, the ES-8 still stands out
      {"\xC3\xA9S-8", Profile::Generic},   // É is not E
      {"E\xFFS-8", Profile::Generic},      // a stray byte stays where it is
  };
  for (const Case& c : cases) EXPECT_EQ(Profile::detect(c.name), c.expected) << c.name;
}

// One character can turn into several: ß gives SS and ﬄ gives FFL, so the result need not have the
// length of the input. The mapping is not full Unicode either: ω keeps its form, while µ becomes
// the Greek capital Μ.
TEST(InterfaceProfile, UpperCase) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // The literals in the overlong row are split before the b because a hex escape takes in as many
  // hex digits as follow, and b is one: "\xAFb" would be a single escape.
  const Case cases[] = {
      {"abc xyz-09_", "ABC XYZ-09_"},
      {"straße", "STRASSE"},
      {"àéîõüÿ÷þ", "ÀÉÎÕÜŸ÷Þ"},
      {"āčďęğıłńőœšſžŀ", "ĀČĎĘĞIŁŃŐŒŠSŽĿ"},
      {"ĸ", "ĸ"},
      {"ﬁﬄﬆ", "FIFFLST"},
      {"µ", "Μ"},
      {"ω€😀", "ω€😀"},
      {"a\xC3", "A\xC3"},                     // cut sequence kept
      {"\xC0\xAF" "b", "\xC0\xAF" "B"},       // overlong encoding kept byte by byte
  };
  for (const Case& c : cases) EXPECT_EQ(upper_case(c.text), c.expected) << c.text;
}

// The optional parameters let a row pass a plain Es10 or leave it out; fields not set here keep
// the defaults of Config.
Config settings(Profile profile, std::optional<Es10> es10 = std::nullopt, std::optional<Es5> es5 = std::nullopt) {
  Config config;
  config.device = "device";
  config.profile = profile;
  config.es10 = es10;
  config.es5 = es5;
  return config;
}

// Turns a missing label into "-", so that rows with and without a label share one column and
// compare as strings.
std::string text(const std::optional<std::string>& label) { return label ? *label : "-"; }

TEST(InterfaceLabels, OutputLabels) {
  struct Case {
    Config config;
    uint32_t channel;
    const char* label;  // "-" for none
  };
  // The first number is the channel where the ES-10's outputs start, the second where its inputs
  // start. They differ so that a mix-up shows: counted from 2, channel 7 would be "ES-10 out 6"
  // instead of "Out 8".
  const Es10 es10{8, 2};
  // An ES-10 takes eight channels and numbers them from 1: with a start of 8, channel 15 is 15 - 8
  // + 1 = 8. Generic outputs keep the channel's own number after the block, so channel 16 is "Out
  // 17". On an ES-8 the block replaces ADAT labels and may reach past channel 15, as the start at
  // 12 shows with channel 19. The ES-9 and NTX-8CV profiles ignore an ES-10.
  const Case cases[] = {
      {settings(Profile::Generic), 0, "Out 1"},
      {settings(Profile::Generic), 39, "Out 40"},
      {settings(Profile::Generic, es10), 7, "Out 8"},
      {settings(Profile::Generic, es10), 8, "ES-10 out 1"},
      {settings(Profile::Generic, es10), 15, "ES-10 out 8"},
      {settings(Profile::Generic, es10), 16, "Out 17"},
      {settings(Profile::Es8), 0, "ES-8 out 1"},
      {settings(Profile::Es8), 7, "ES-8 out 8"},
      {settings(Profile::Es8), 8, "ADAT out 1"},
      {settings(Profile::Es8), 15, "ADAT out 8"},
      {settings(Profile::Es8), 16, "-"},
      {settings(Profile::Es8, es10), 8, "ES-10 out 1"},
      {settings(Profile::Es8, Es10{12, 0}), 19, "ES-10 out 8"},
      {settings(Profile::Es8, Es10{12, 0}), 11, "ADAT out 4"},
      {settings(Profile::Es9), 7, "-"},
      {settings(Profile::Es9), 8, "ES-9 out 1"},
      {settings(Profile::Es9), 15, "ES-9 out 8"},
      {settings(Profile::Es9), 16, "-"},
      {settings(Profile::Es9, es10), 8, "ES-9 out 1"},
      {settings(Profile::Es9, Es10{0, 0}), 0, "-"},
      {settings(Profile::Ntx8cv), 0, "NTX-8CV out 1"},
      {settings(Profile::Ntx8cv), 7, "NTX-8CV out 8"},
      {settings(Profile::Ntx8cv), 8, "-"},
      {settings(Profile::Ntx8cv, Es10{0, 0}), 0, "NTX-8CV out 1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(output_label(c.config, c.channel)), c.label)
        << c.config.to_json() << " channel " << c.channel;
  }
}

TEST(InterfaceLabels, InputLabels) {
  struct Case {
    Config config;
    uint32_t channel;
    const char* label;
  };
  // The input start is the second number here, so the ES-10 covers input channels 4 to 11.
  const Es10 es10{0, 4};
  // The ES-8 has four inputs of its own before the ADAT ones, which end at channel 11. An ES-10
  // starting at 10 still labels channel 17, as 17 - 10 + 1 = 8. The ES-9 has 14 inputs and the
  // NTX-8CV none, with or without an ES-10.
  const Case cases[] = {
      {settings(Profile::Generic), 0, "In 1"},
      {settings(Profile::Generic), 31, "In 32"},
      {settings(Profile::Generic, es10), 3, "In 4"},
      {settings(Profile::Generic, es10), 4, "ES-10 in 1"},
      {settings(Profile::Generic, es10), 11, "ES-10 in 8"},
      {settings(Profile::Generic, es10), 12, "In 13"},
      {settings(Profile::Es8), 0, "ES-8 in 1"},
      {settings(Profile::Es8), 3, "ES-8 in 4"},
      {settings(Profile::Es8), 4, "ADAT in 1"},
      {settings(Profile::Es8), 11, "ADAT in 8"},
      {settings(Profile::Es8), 12, "-"},
      {settings(Profile::Es8, es10), 4, "ES-10 in 1"},
      {settings(Profile::Es8, Es10{0, 10}), 17, "ES-10 in 8"},
      {settings(Profile::Es9), 0, "ES-9 in 1"},
      {settings(Profile::Es9), 13, "ES-9 in 14"},
      {settings(Profile::Es9), 14, "-"},
      {settings(Profile::Es9, es10), 4, "ES-9 in 5"},
      {settings(Profile::Ntx8cv), 0, "-"},
      {settings(Profile::Ntx8cv, Es10{0, 0}), 0, "-"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(input_label(c.config, c.channel)), c.label) << c.config.to_json() << " channel " << c.channel;
  }
}

TEST(InterfaceLabels, EsFiveActive) {
  const Es5 es5;
  const Es10 es10;
  struct Case {
    Config config;
    bool active;
  };
  // An ES-5 needs its own settings and a profile that can drive it. The ES-8 and ES-9 can by
  // themselves, a generic interface needs an ES-10 as well, and the NTX-8CV cannot even with one.
  const Case cases[] = {
      {settings(Profile::Es8, std::nullopt, es5), true},
      {settings(Profile::Es9, std::nullopt, es5), true},
      {settings(Profile::Generic, std::nullopt, es5), false},
      {settings(Profile::Generic, es10, es5), true},
      {settings(Profile::Ntx8cv, es10, es5), false},
      {settings(Profile::Es8), false},
      {settings(Profile::Generic, es10), false},
  };
  for (const Case& c : cases) EXPECT_EQ(es5_active(c.config), c.active) << c.config.to_json();
}

// Each port as "label:c|e<header>.<output>:cv gate flags".
std::vector<std::string> describe(const std::vector<PortInfo>& ports) {
  std::vector<std::string> out;
  for (const PortInfo& p : ports) {
    // A channel port is identified by its index, an expander port by header and output. Header 1
    // is the ES-5's own gates; outputs count from 0, so "ES-5 gate 1" is at e1.0.
    const std::string where = p.port.type == Port::Type::Channel
                                  ? "c" + std::to_string(p.port.index)
                                  : "e" + std::to_string(p.port.header) + "." + std::to_string(p.port.output);
    // The flags are joined without a space: a port for both reads "Out 1:c0:cvgate".
    out.push_back(p.label + ":" + where + ":" + (p.cv ? "cv" : "") + (p.gate ? "gate" : ""));
  }
  return out;
}

// Builds the expected text of a run of ports in the form describe() gives. Labels and positions
// count separately, since labels start at 1 and positions at 0. A label_first of 17 with first 16
// gives "Out 17:c16:cvgate", then "Out 18:c17:cvgate".
std::vector<std::string> numbered_ports(const std::string& label, int count, const std::string& where_prefix,
                                        int first, const std::string& kinds, int label_first = 1) {
  std::vector<std::string> out;
  for (int k = 0; k < count; ++k) {
    out.push_back(label + std::to_string(label_first + k) + ":" + where_prefix + std::to_string(first + k) + ":" + kinds);
  }
  return out;
}

// Keeps the order of the parts, which matters because comparing vectors also checks the order of
// the ports.
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(InterfacePorts, ChannelPortsPerProfile) {
  EXPECT_EQ(describe(output_ports(settings(Profile::Es8), 16)),
            joined({numbered_ports("ES-8 out ", 8, "c", 0, "cvgate"), numbered_ports("ADAT out ", 8, "c", 8, "cvgate")}));
  // Channels 0 to 7 have no label under the ES-9 profile and are left out of the list, so it
  // starts at channel 8.
  EXPECT_EQ(describe(output_ports(settings(Profile::Es9), 16)), numbered_ports("ES-9 out ", 8, "c", 8, "cvgate"));
  // The 18 channels split into 8 plain outputs, 8 on the ES-10 and 2 more plain ones, whose labels
  // go on at 17.
  EXPECT_EQ(describe(output_ports(settings(Profile::Generic, Es10{8, 0}), 18)),
            joined({numbered_ports("Out ", 8, "c", 0, "cvgate"), numbered_ports("ES-10 out ", 8, "c", 8, "cvgate"),
                    numbered_ports("Out ", 2, "c", 16, "cvgate", 17)}));
  EXPECT_TRUE(output_ports(settings(Profile::Generic), 0).empty());
}

TEST(InterfacePorts, EsFiveAndExpanders) {
  Es5 es5;
  // The ES-5's data takes the channel pair 6 and 7, so both drop out of the plain outputs and six
  // ES-8 outputs remain.
  es5.left = 6;
  // Slot i stands for header i + 2, as header 1 is the ES-5 itself: the gates in slot 0 are listed
  // as "ESX-8GT 2", the CV in slot 2 as "ESX-8CV 4".
  es5.headers = {Header::Gates, Header::None, Header::Cv, Header::None, Header::None};
  // Channel ports come first, then the expander ports by rising header; empty headers add nothing.
  EXPECT_EQ(describe(output_ports(settings(Profile::Es8, std::nullopt, es5), 16)),
            joined({numbered_ports("ES-8 out ", 6, "c", 0, "cvgate"), numbered_ports("ADAT out ", 8, "c", 8, "cvgate"),
                    numbered_ports("ES-5 gate ", 8, "e1.", 0, "gate"), numbered_ports("ESX-8GT 2 gate ", 8, "e2.", 0, "gate"),
                    numbered_ports("ESX-8CV 4 out ", 8, "e4.", 0, "cv")}));

  // Without an ES-10 a generic interface cannot drive an ES-5: every channel
  // is a plain output and no expander port is listed.
  EXPECT_EQ(describe(output_ports(settings(Profile::Generic, std::nullopt, es5), 8)),
            numbered_ports("Out ", 8, "c", 0, "cvgate"));

  // With no channels (no device), an active ES-5 still lists its own ports.
  es5.headers = {Header::None, Header::None, Header::None, Header::None, Header::Cv};
  // Slot 4 is the last header, 4 + 2 = 6.
  EXPECT_EQ(describe(output_ports(settings(Profile::Es9, std::nullopt, es5), 0)),
            joined({numbered_ports("ES-5 gate ", 8, "e1.", 0, "gate"), numbered_ports("ESX-8CV 6 out ", 8, "e6.", 0, "cv")}));
}

TEST(InterfacePorts, InputList) {
  const std::vector<InputInfo> forty = input_list(settings(Profile::Generic), 40);
  // The list stops at 32 inputs even when the device has 40 channels. The size is asserted because
  // front() and back() on an empty vector are undefined.
  ASSERT_EQ(forty.size(), 32u);
  EXPECT_EQ(forty.front(), (InputInfo{0, "In 1"}));
  EXPECT_EQ(forty.back(), (InputInfo{31, "In 32"}));

  const std::vector<InputInfo> es8 = input_list(settings(Profile::Es8), 16);
  // Four ES-8 inputs and eight ADAT ones; the other 4 of the 16 channels have no label and are not
  // listed. The assertion also guards the indexing below.
  ASSERT_EQ(es8.size(), 12u);
  EXPECT_EQ(es8[3], (InputInfo{3, "ES-8 in 4"}));
  EXPECT_EQ(es8[4], (InputInfo{4, "ADAT in 1"}));

  // The device has channels here, but the profile names no inputs, so the list is empty.
  EXPECT_TRUE(input_list(settings(Profile::Ntx8cv), 8).empty());
  EXPECT_TRUE(input_list(settings(Profile::Generic), 0).empty());
}

}  // namespace
}  // namespace lumerand::interface
