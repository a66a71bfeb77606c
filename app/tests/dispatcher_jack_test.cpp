// The MIDI and interface commands through the dispatcher against a real JACK
// server: each answers from a worker, the optional port name takes a missing
// member, null and arguments that are no object as "none", and argument
// failures of asynchronous commands are answered from the task.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "dispatcher/dispatcher.hpp"
#include "interface/thread.hpp"
#include "support/dispatch.hpp"
#include "support/jack_fixture.hpp"
#include "support/json_text.hpp"

namespace lumerand {
namespace {

namespace fs = std::filesystem;
using test::dispatch;

// Runs port and interface commands against JACK and checks each effect through a second route:
// engine_state after a port was chosen, the saved file and the shared settings after
// interface_set. The fixture's call() sends a command and insists that it was handled and answered
// once, so the tests only compare texts. The port name here carries its JSON quotes, which lets it
// be put into arguments and compared with members of an answer as it is.
const std::string kVirtual = "\"Vantorell Lumerand (virtual port)\"";

class DispatcherThroughJack : public test::JackMidiTest {
 protected:
  void SetUp() override {
    // Set before the base class's SetUp, so that the choice of JACK is in place for whatever that
    // opens.
    setenv("LUMERAND_AUDIO_API", "jack", 1);
    JackMidiTest::SetUp();
  }
  std::string call(const std::string& name, const std::string& args = "{}") {
    const test::Dispatched d = dispatch(name, args, managed);
    EXPECT_TRUE(d.handled);
    EXPECT_EQ(d.answers->count, 1) << name;
    return d.text();
  }
  std::string engine_state() { return call("engine_state"); }

  test::TempFolder documents;
  test::TempFolder data;
  WorkerPool workers;
  // Works on the shared state that the base fixture provides. No files pool is given, because no
  // preset command is sent here.
  Managed managed{std::make_shared<AppState>(AppState{shared}), std::make_shared<Pending>(),
                  std::make_shared<test::TestApp>(documents.path(), data.path()), &workers};
};

TEST_F(DispatcherThroughJack, PortListsStartWithTheVirtualPort) {
  // rfind with position 0 is a starts-with test; ports of the running system may follow the
  // virtual one.
  EXPECT_EQ(call("midi_outputs").rfind("[" + kVirtual, 0), 0u);
  EXPECT_EQ(call("midi_inputs").rfind("[" + kVirtual, 0), 0u);
}

TEST_F(DispatcherThroughJack, MidiChooseOpensTheNamedOutputAndNoneForMissingNullOrNoObject) {
  // Each round opens the virtual port first. Without that, a null output afterwards could be left
  // over from the round before and would not show that this argument closed the port.
  for (const char* none : {"{}", "{\"name\":null}", "[]", "7", "\"name\""}) {
    SCOPED_TRACE(none);
    ASSERT_EQ(call("midi_choose", "{\"name\":" + kVirtual + "}"), "null");
    EXPECT_EQ(test::json_member(engine_state(), "output"), kVirtual);
    EXPECT_EQ(call("midi_choose", none), "null");
    EXPECT_EQ(test::json_member(engine_state(), "output"), "null");
  }
}

TEST_F(DispatcherThroughJack, AnIllTypedPortNameIsAnsweredFromTheTaskAndChangesNothing) {
  ASSERT_EQ(call("midi_choose", "{\"name\":" + kVirtual + "}"), "null");
  EXPECT_EQ(call("midi_choose", "{\"name\":5}"),
            "error: invalid args `name` for command `midi_choose`: invalid type: integer `5`, expected a string");
  // The port chosen before the refused call is still open: a wrong type is not taken as "none",
  // which would have closed it.
  EXPECT_EQ(test::json_member(engine_state(), "output"), kVirtual);
  EXPECT_EQ(call("midi_choose_input", "{\"name\":false}"),
            "error: invalid args `name` for command `midi_choose_input`: invalid type: boolean `false`, expected a "
            "string");
}

TEST_F(DispatcherThroughJack, MidiChooseInputOpensAndClosesTheInput) {
  EXPECT_EQ(call("midi_choose_input", "{\"name\":" + kVirtual + "}"), "null");
  EXPECT_EQ(test::json_member(engine_state(), "input"), kVirtual);
  EXPECT_EQ(call("midi_choose_input", "{\"name\":null}"), "null");
  EXPECT_EQ(test::json_member(engine_state(), "input"), "null");
  // Only the start of the answer is fixed, since the reason for an unknown port is left open.
  EXPECT_EQ(call("midi_choose", "{\"name\":\"no such port\"}").rfind("error: ", 0), 0u);
}

TEST_F(DispatcherThroughJack, InterfaceCommandsAnswerTheInfoAndSaveTheSettingsInTheDataFolder) {
  interface::spawn(shared);
  const std::string info = call("interface_info");
  EXPECT_EQ(test::json_member(info, "config").rfind("{\"device\":null", 0), 0u) << info;

  // A device that does not exist is still accepted and saved, so the setting can name a device
  // that is not connected at the moment.
  const std::string set = call("interface_set", "{\"config\":{\"device\":\"no such device\",\"profile\":\"es8\"}}");
  EXPECT_EQ(test::json_member(test::json_member(set, "config"), "device"), "\"no such device\"") << set;
  std::ifstream saved(data.path() / "interface.json");
  const std::string text(std::istreambuf_iterator<char>(saved), {});
  // The saved text is searched for the quoted name only, which leaves the layout of the file free.
  EXPECT_NE(text.find("\"no such device\""), std::string::npos);
  EXPECT_EQ(shared->interface_config.lock()->device, "no such device");
}

TEST_F(DispatcherThroughJack, SettingsThatDoNotReadAsSettingsChangeNothing) {
  // The interface thread is not started in this test: these arguments are refused before any
  // settings are applied, so the answers do not depend on it.
  EXPECT_EQ(call("interface_set", "{}"),
            "error: invalid args `config` for command `interface_set`: command interface_set missing required key "
            "config");
  const std::string wrong = call("interface_set", "{\"config\":{\"profile\":\"es7\"}}");
  EXPECT_EQ(wrong.rfind("error: invalid args `config` for command `interface_set`: unknown variant `es7`", 0), 0u)
      << wrong;
  EXPECT_EQ(call("interface_set", "{\"config\":5}").rfind("error: invalid args `config` for command `interface_set`: invalid type: integer `5`", 0), 0u);
  // No file appeared and the device is still unset, so a refusal touches neither the disk nor the
  // shared settings.
  EXPECT_FALSE(fs::exists(data.path() / "interface.json"));
  EXPECT_FALSE(shared->interface_config.lock()->device.has_value());
}

}  // namespace
}  // namespace lumerand
