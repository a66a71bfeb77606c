// The dispatcher with its managed states and a test application handle: the
// command table, names that are not handled, the engine, preset and update
// commands through invoke_handler with their answers, and the argument
// failures, which answer the shell's texts and change nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dispatcher/dispatcher.hpp"
#include "json/writer.hpp"
#include "settings/patch.hpp"
#include "shared.hpp"
#include "support/dispatch.hpp"
#include "support/json_text.hpp"

namespace lumerand {
namespace {

namespace fs = std::filesystem;
using test::dispatch;

// Sends commands by name with JSON argument text through the dispatcher and checks the answer, the
// thread it came on, and what changed in the shared state or on disk. The fixture's Managed
// bundles the engine state, the pending update, an application handle on temporary folders and two
// worker pools. Tests of a slow, homeless or stopped program copy that Managed and swap a member,
// so the copy still works on the same shared state. Answers are compared as text: JSON on success,
// "error: " and the message on failure.
std::string json_string(std::string_view text) {
  std::string out;
  json::append_quoted(out, text);
  return out;
}

// An argument object with one text member.
std::string with_text(std::string_view key, std::string_view value) {
  // Key and value are both escaped, so a patch, itself JSON, travels as one text member:
  // {"tempo":90} under the key patch becomes {"patch":"{\"tempo\":90}"}.
  return "{" + json_string(key) + ":" + json_string(value) + "}";
}

class Dispatcher : public testing::Test {
 protected:
  fs::path preset_folder() const { return documents.path() / "Vantorell Lumerand" / "Presets"; }
  test::Dispatched call(const std::string& name, const std::string& args = "{}") {
    return dispatch(name, args, managed);
  }

  test::TempFolder documents;
  test::TempFolder data;
  std::shared_ptr<Shared> shared = Shared::make();
  WorkerPool workers;
  // A single thread is what makes the preset commands run in the order they were queued; with two,
  // a list could overtake the write before it.
  WorkerPool files{1};
  // Takes pointers to the pools and shares the state above, so it has to be declared after them:
  // members are initialised in declaration order.
  Managed managed{std::make_shared<AppState>(AppState{shared}), std::make_shared<Pending>(),
                  std::make_shared<test::TestApp>(documents.path(), data.path()), &workers, &files};
  const std::string patch = Patch::make_default().to_json();
};

// ---------------------------------------------------------------- the table

TEST_F(Dispatcher, TheTableHoldsTheSeventeenCommandsWithTheirKeysAndModes) {
  std::vector<std::string> rows;
  for (const CommandInfo& command : command_table()) {
    // A mode that is neither synchronous nor asynchronous is printed as files, the mode of the
    // preset commands.
    std::string row = std::string(command.name) + (command.mode == Mode::Synchronous    ? " sync:"
                                                   : command.mode == Mode::Asynchronous ? " async:"
                                                                                        : " files:");
    for (const ArgKey& key : command.keys) row += " " + std::string(key.key);
    rows.push_back(row);
  }
  // Comparing whole vectors also fixes the order of the commands and of each command's keys. The
  // order of the keys shows in the answers: preset_rename without arguments complains of from, not
  // of to.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "restart sync: state",
                      "set_patch sync: state patch",
                      "live_values sync: state",
                      "engine_state async: state",
                      "midi_outputs async:",
                      "midi_inputs async:",
                      "midi_choose async: state name",
                      "midi_choose_input async: state name",
                      "interface_info async: state",
                      "interface_set async: app state config",
                      "presets_list files: app",
                      "preset_read files: app name",
                      "preset_write files: app name patch",
                      "preset_delete files: app name",
                      "preset_rename files: app from to",
                      "update_check async: app pending",
                      "update_install async: app pending",
                  }));
}

TEST_F(Dispatcher, NamesOutsideTheTableAreLeftToTheShellUnanswered) {
  using namespace std::string_literals;
  // The s suffix keeps the zero characters inside the names. As a C string the ten characters of
  // "set_patch\0"s would shrink to set_patch and match the table.
  for (const std::string& name : {"Restart"s, "restart\0x"s, "restart "s, " restart"s, ""s, "presets_List"s,
                                  "preset"s, "set_patch\0"s, "plugin:window|close"s}) {
    SCOPED_TRACE(name);
    const test::Dispatched d = call(name);
    EXPECT_FALSE(d.handled);
    EXPECT_FALSE(d.answered_on_return);
  }
  EXPECT_FALSE(shared->restart_requested.load());
}

// ---------------------------------------------------------------- engine commands

TEST_F(Dispatcher, EngineCommandsAnswerOnTheCallingThread) {
  const test::Dispatched restarted = call("restart");
  EXPECT_TRUE(restarted.answered_on_return);
  EXPECT_EQ(restarted.text(), "null");
  EXPECT_TRUE(shared->restart_requested.load());

  const test::Dispatched set = call("set_patch", with_text("patch", patch));
  EXPECT_TRUE(set.answered_on_return);
  EXPECT_EQ(set.text(), "null");
  // The command only fills the mailbox. A patch is installed when the driver's update empties it,
  // and nothing here calls that, so it is still waiting.
  EXPECT_TRUE((*shared->pending_patch.lock() != nullptr));

  const test::Dispatched live = call("live_values");
  EXPECT_TRUE(live.answered_on_return);
  EXPECT_EQ(test::json_numbers(test::json_member(live.text(), "sources")).size(), 64u);

}

// engine_state may wait for start-up's opening of the MIDI ports, so it runs
// on a worker (the table says so), never on the window's thread.
TEST_F(Dispatcher, EngineStateNamesThePortsFromAWorker) {
  EXPECT_EQ(call("engine_state").text(),
            "{\"output\":null,\"input\":null,\"output_error\":null,\"input_error\":null}");
}

// ---------------------------------------------------------------- argument failures

TEST_F(Dispatcher, ArgumentFailuresAnswerTheShellsTextsAndChangeNothing) {
  struct Row {
    const char* name;
    std::string args;
    std::string answer;
  };
  // Arguments that are an array, a string or null count as an object without members, so they get
  // the answer of a missing key instead of a type error.
  const std::string missing_patch =
      "error: invalid args `patch` for command `set_patch`: command set_patch missing required key patch";
  // Some rows pin finer points. Keys match by case, so Patch is not patch. The cut-off text
  // {"patch": is nine characters long, hence column 9. The row with nope takes its text from
  // Patch::from_json, so it checks that the message is passed on and not how it is worded.
  const Row rows[] = {
      {"set_patch", "{}", missing_patch},
      {"set_patch", "[]", missing_patch},
      {"set_patch", "\"patch\"", missing_patch},
      {"set_patch", "null", missing_patch},
      {"set_patch", "{\"Patch\":\"{}\"}", missing_patch},
      {"set_patch", "{\"patch\":5}",
       "error: invalid args `patch` for command `set_patch`: invalid type: integer `5`, expected a string"},
      {"set_patch", "{\"patch\":null}",
       "error: invalid args `patch` for command `set_patch`: invalid type: null, expected a string"},
      {"set_patch", "{\"patch\":{\"tempo\":90}}",
       "error: invalid args `patch` for command `set_patch`: invalid type: map, expected a string"},
      {"set_patch", "{\"patch\":", "error: invalid args `patch` for command `set_patch`: EOF while parsing a value at line 1 column 9"},
      {"set_patch", "{\"patch\":\"nope\"}", "error: " + Patch::from_json("nope").error()},
      {"preset_rename", "{}",
       "error: invalid args `from` for command `preset_rename`: command preset_rename missing required key from"},
      {"preset_rename", "{\"to\":\"x\"}",
       "error: invalid args `from` for command `preset_rename`: command preset_rename missing required key from"},
      {"preset_rename", "{\"from\":\"x\"}",
       "error: invalid args `to` for command `preset_rename`: command preset_rename missing required key to"},
      {"preset_read", "{\"name\":true}",
       "error: invalid args `name` for command `preset_read`: invalid type: boolean `true`, expected a string"},
      {"preset_write", "{\"name\":\"Bass\"}",
       "error: invalid args `patch` for command `preset_write`: command preset_write missing required key patch"},
      {"preset_delete", "{\"name\":[\"Bass\"]}",
       "error: invalid args `name` for command `preset_delete`: invalid type: sequence, expected a string"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + row.args);
    const test::Dispatched d = call(row.name, row.args);
    EXPECT_TRUE(d.handled);
    // A synchronous command's arguments fail before invoke_handler returns.
    if (std::string_view(row.name) == "set_patch") {
      EXPECT_TRUE(d.answered_on_return);
    }
    EXPECT_EQ(d.text(), row.answer);
    EXPECT_EQ(d.answers->count, 1);
  }
  // A refused command could have left its mark in the patch mailbox or in the preset folder, so
  // both are looked at.
  EXPECT_FALSE((*shared->pending_patch.lock() != nullptr));
  EXPECT_FALSE(fs::exists(documents.path() / "Vantorell Lumerand"));
}

// A port name that is neither text nor null never stands for "no port": it
// is refused before the body, whatever JSON value it is.
TEST_F(Dispatcher, APortNameThatIsNoTextAndNotNullIsRefused) {
  for (const char* command : {"midi_choose", "midi_choose_input"}) {
    for (const char* name : {"5", "-0", "1e999", "true", "{}", "[]", "[\"Port\"]"}) {
      SCOPED_TRACE(std::string(command) + " " + name);
      const test::Dispatched d = call(command, std::string("{\"name\":") + name + "}");
      // Only the start is compared, because the reason after the colon differs from value to
      // value.
      EXPECT_EQ(d.text().rfind("error: invalid args `name` for command `" + std::string(command) + "`: ", 0),
                0u)
          << d.text();
    }
  }
}

TEST_F(Dispatcher, KeysTheShellFillsInAreNeverReadFromThePage) {
  // If state or app were taken from the arguments, 1 and null would stand where managed objects
  // belong and the call could not succeed.
  const test::Dispatched d = call("set_patch", "{\"state\":1,\"app\":null,\"patch\":" + json_string(patch) + "}");
  EXPECT_EQ(d.text(), "null");
  EXPECT_TRUE((*shared->pending_patch.lock() != nullptr));
}

TEST_F(Dispatcher, TheLastOfARepeatedKeyCounts) {
  // The first value, 5, would be refused as no string, so the null answer shows that it was passed
  // over.
  const test::Dispatched d = call("set_patch", "{\"patch\":5,\"patch\":" + json_string(patch) + "}");
  EXPECT_EQ(d.text(), "null");
}

TEST_F(Dispatcher, AManagedStateThatWasNeverGivenIsNamedInTheAnswer) {
  Managed without = managed;
  without.state.reset();
  EXPECT_EQ(dispatch("restart", "{}", without).text(),
            "error: state not managed for field `state` on command `restart`");
  EXPECT_FALSE(shared->restart_requested.load());
}

// ---------------------------------------------------------------- preset commands

TEST_F(Dispatcher, PresetCommandsRoundTripThroughTheDispatcher) {
  // The blanks around the name are trimmed, so the file is Bass.qlorn and later commands find it
  // as Bass.
  const test::Dispatched written =
      call("preset_write", "{\"name\":\"  Bass  \",\"patch\":" + json_string(patch) + "}");
  EXPECT_EQ(written.text(), "null");
  EXPECT_TRUE(fs::is_regular_file(preset_folder() / "Bass.qlorn"));

  EXPECT_EQ(call("presets_list").text(), "[\"Bass\"]");
  // The answer is the stored text as one JSON string, not the patch as an object, so it has to
  // equal the quoted form of what was written.
  EXPECT_EQ(call("preset_read", with_text("name", "Bass")).text(), json_string(patch));

  // A rename to the same name is no silent success: the target exists, and that is what the answer
  // says.
  EXPECT_EQ(call("preset_rename", "{\"from\":\"Bass\",\"to\":\"Bass\"}").text(),
            "error: There's already a preset called \u201CBass\u201D");
  EXPECT_EQ(call("preset_rename", "{\"from\":\"Bass\",\"to\":\"Lead\"}").text(), "null");
  EXPECT_EQ(call("presets_list").text(), "[\"Lead\"]");

  EXPECT_EQ(call("preset_delete", with_text("name", "Lead")).text(), "null");
  EXPECT_EQ(call("presets_list").text(), "[]");
  EXPECT_EQ(call("preset_read", with_text("name", "Lead")).text(), "error: No such file or directory");
}

// A handle whose Documents folder is only named once the test opens the
// gate (or after 10 s), standing for a file system that is slow to answer.
class GatedApp final : public AppHandle {
 public:
  explicit GatedApp(fs::path documents) : documents_(std::move(documents)) {}
  void open() {
    // The flag changes under the mutex. Without it, the change could fall between a waiter's check
    // and its sleep, and the wake-up would be lost.
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  Result<fs::path> document_dir() const override {
    std::unique_lock lock(mutex_);
    // The predicate lets a call after open() return at once and ignores spurious wake-ups. The
    // limit matters if a command runs on the test's own thread: nobody could then open the gate,
    // and the test would hang instead of failing.
    opened_.wait_for(lock, std::chrono::seconds(10), [&] { return open_; });
    return documents_;
  }
  Result<fs::path> app_data_dir() const override { return documents_; }
  Result<std::shared_ptr<updates::Updater>> updater() const override { return Error{"no updater is configured"}; }
  [[noreturn]] void restart() override { std::abort(); }

 private:
  fs::path documents_;
  mutable std::mutex mutex_;
  mutable std::condition_variable opened_;
  bool open_ = false;
};

// The window's thread delivers the calls: a preset command that waits for
// the file system must not hold it. The commands run one at a time on one
// thread of their own, in the order they came, and each answers once.
TEST_F(Dispatcher, PresetCommandsWaitOffTheCallingThreadAndKeepTheirOrder) {
  auto gated = std::make_shared<GatedApp>(documents.path());
  Managed slow = managed;
  slow.app = gated;
  const std::string write = "{\"name\":\"Bass\",\"patch\":" + json_string(patch) + "}";
  // The answers reveal the order: the first list says Bass only between the write and the rename,
  // the second says Lead only after the rename, and reading Bass at the end fails because the
  // rename has been done.
  const std::pair<std::string, std::string> calls[] = {
      {"preset_write", write},
      {"presets_list", "{}"},
      {"preset_rename", "{\"from\":\"Bass\",\"to\":\"Lead\"}"},
      {"presets_list", "{}"},
      {"preset_read", with_text("name", "Bass")},
  };
  std::vector<std::shared_ptr<test::Answers>> answers;
  for (const auto& [name, args] : calls) {
    auto answer = std::make_shared<test::Answers>();
    // This Call is destroyed at the end of the round with its command still waiting, so the queued
    // task has to keep the callback alive itself.
    Call call(name, args, [answer](Result<std::string> result) { answer->receive(std::move(result)); });
    EXPECT_TRUE(invoke_handler(call, slow));
    // A command run on this thread would have sat at the gate for its 10 seconds and come back
    // answered, which this catches.
    EXPECT_FALSE(call.answered()) << name << " held the calling thread";
    answers.push_back(answer);
  }
  gated->open();

  std::vector<std::string> texts;
  for (const auto& answer : answers) {
    std::unique_lock lock(answer->mutex);
    // Waits longer than the gate's own 10 seconds, so that limit runs out first. The predicate
    // also covers an answer that came before the wait began.
    ASSERT_TRUE(answer->arrived.wait_for(lock, std::chrono::seconds(20), [&] { return answer->count > 0; }));
    texts.push_back(answer->first->ok() ? answer->first->value() : "error: " + answer->first->error());
    EXPECT_NE(answer->thread, std::this_thread::get_id());
    EXPECT_EQ(answer->thread, answers.front()->thread);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"null", "[\"Bass\"]", "null", "[\"Lead\"]",
                                             "error: No such file or directory"}));
  // Checked after the last answer: the earlier commands ran before it, so a second answer from one
  // of them would show by now.
  for (const auto& answer : answers) EXPECT_EQ(answer->count, 1);
}

TEST_F(Dispatcher, PresetWriteChecksThePatchBeforeTheName) {
  // Both arguments are wrong here, tempo being a text and the name starting with a dot, so the
  // answer tells which check comes first. The next call mends the patch alone and gets the name's
  // error.
  const test::Dispatched d = call("preset_write", "{\"name\":\".hidden\",\"patch\":\"{\\\"tempo\\\":\\\"fast\\\"}\"}");
  EXPECT_EQ(d.text(), "error: " + Patch::from_json("{\"tempo\":\"fast\"}").error());
  EXPECT_EQ(call("preset_write", "{\"name\":\".hidden\",\"patch\":" + json_string(patch) + "}").text(),
            "error: \u201C.hidden\u201D can't be used as a preset name");
  EXPECT_FALSE(fs::exists(preset_folder() / ".hidden.qlorn"));
}

TEST_F(Dispatcher, APresetNameWithAnEscapedNulIsRefused) {
  ASSERT_EQ(call("preset_write", "{\"name\":\"keep\",\"patch\":" + json_string(patch) + "}").text(), "null");
  // The JSON escape becomes a real zero character in the name. A system call reads a path up to
  // the first zero, so keep.qlorn, a zero and the added .qlorn would name the existing file
  // keep.qlorn and delete it.
  EXPECT_EQ(call("preset_delete", "{\"name\":\"keep.qlorn\\u0000\"}").text(),
            "error: \u201Ckeep.qlorn" + std::string(1, '\0') + "\u201D can't be used as a preset name");
  EXPECT_EQ(call("preset_delete", "{\"name\":\"\\u0000\"}").text(),
            "error: \u201C" + std::string(1, '\0') + "\u201D can't be used as a preset name");
  EXPECT_EQ(call("presets_list").text(), "[\"keep\"]");
}

TEST_F(Dispatcher, PresetCommandsAnswerTheErrorOfNamingTheDocumentsFolder) {
  Managed homeless = managed;
  homeless.app = std::make_shared<test::TestApp>(Error{"unknown path"}, Error{"unknown path"});
  const std::string write = "{\"name\":\"Bass\",\"patch\":" + json_string(patch) + "}";
  for (const auto& [name, args] : std::vector<std::pair<std::string, std::string>>{
           {"presets_list", "{}"},
           {"preset_read", with_text("name", "Bass")},
           {"preset_write", write},
           {"preset_delete", with_text("name", "Bass")},
           {"preset_rename", "{\"from\":\"Bass\",\"to\":\"Lead\"}"}}) {
    SCOPED_TRACE(name);
    // The arguments are valid for each command, so the error can only come from the folder lookup.
    EXPECT_EQ(dispatch(name, args, homeless).text(), "error: unknown path");
  }
}

// ---------------------------------------------------------------- update commands

TEST_F(Dispatcher, UpdateCommandsAnswerFromAWorkerWithTheUpdatersError) {
  const test::Dispatched install = call("update_install");
  EXPECT_TRUE(install.handled);
  EXPECT_EQ(install.text(), "error: There's no update to install");

  const test::Dispatched check = call("update_check");
  EXPECT_EQ(check.text(), "error: no updater is configured");
  EXPECT_NE(check.answers->thread, std::this_thread::get_id());

  *managed.pending->update.lock() = updates::Update{"1.2.0", std::nullopt, "https://example.invalid/a", "sig", std::nullopt};
  // With an update pending the command gets past the first check and fails at the updater instead,
  // hence a different error from the one above.
  EXPECT_EQ(call("update_install").text(), "error: no updater is configured");
  EXPECT_TRUE(managed.pending->update.lock()->has_value());  // kept for another try
}

TEST_F(Dispatcher, TwoChecksInQuickSuccessionAnswerEachTheirOwnCall) {
  const test::Dispatched first = call("update_check");
  // Each call has its own answers, so an answer sent to the wrong one would show as counts of 0
  // and 2.
  const test::Dispatched second = call("update_check");
  EXPECT_EQ(first.answers->count, 1);
  EXPECT_EQ(second.answers->count, 1);
  EXPECT_EQ(first.text(), "error: no updater is configured");
  EXPECT_EQ(second.text(), "error: no updater is configured");
}

TEST_F(Dispatcher, AnAsynchronousCallWithoutARuntimeIsStillAnswered) {
  Managed stopped = managed;
  stopped.workers = nullptr;
  stopped.files = nullptr;
  // One command for each pool: update_check needs workers, presets_list needs files.
  for (const char* name : {"update_check", "presets_list"}) {
    SCOPED_TRACE(name);
    const test::Dispatched d = dispatch(name, "{}", stopped);
    EXPECT_TRUE(d.handled);
    EXPECT_EQ(d.answers->count, 1);
    EXPECT_FALSE(d.answer->ok());
  }
}

}  // namespace
}  // namespace lumerand
