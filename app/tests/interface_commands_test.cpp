// The interface commands around Shared: the InterfaceInfo of the current
// settings and status, its JSON, interface_set with a stand-in for the
// interface thread, the settings file and its start-up restore, and the
// settings channel.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "interface/commands.hpp"
#include "interface/settings_file.hpp"
#include "shared.hpp"
#include "support/json_text.hpp"
#include "support/stuck_reads.hpp"

namespace lumerand::interface {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::vector<DeviceInfo> kDevices = {
    {"Built-in", 2, 2, Profile::Generic},
    {"Expert Sleepers ES-8", 16, 12, Profile::Es8},
    {"Expert Sleepers ES-8", 4, 4, Profile::Es8},  // a second entry of the same name is never used
    {"ES-9", 24, 20, Profile::Es9},
};

Config es8_settings() {
  Config config;
  config.device = "Expert Sleepers ES-8";
  config.profile = Profile::Es8;
  return config;
}

// A folder of its own under the system's temporary folder, removed at the end.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "lumerand-iface-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// ---------------------------------------------------------------- interface_info_now

TEST(InterfaceInfoNow, ChannelCountsFromTheStatusOrTheNamedDevice) {
  struct Case {
    const char* what;
    Config config;
    Status status;
    std::size_t ports;
    std::size_t inputs;
  };
  Config other_input = es8_settings();
  other_input.input = "ES-9";
  Config absent = es8_settings();
  absent.device = "Unplugged ES-8";
  const Status running{true, std::nullopt, 48000, 8, 4};
  const Status failed{false, std::string("Unplugged ES-8 isn't connected"), 0, 0, 0};
  const Status lost{false, std::string("The JACK server stopped, so \u201cUnplugged ES-8\u201d is no longer connected"),
                    48000, 8, 4};
  const Case cases[] = {
      {"running: the stream's counts", es8_settings(), running, 8, 4},
      {"not running: the first entry of that name", es8_settings(), Status{}, 16, 12},
      {"the input count comes from the output device", other_input, Status{}, 16, 12},
      {"a device that is gone", absent, failed, 0, 0},
      {"a device lost while it ran: the counts it ran with", absent, lost, 8, 4},
      {"no device", Config{}, Status{}, 0, 0},
  };
  for (const Case& c : cases) {
    auto shared = Shared::make();
    shared->interface_config.put(c.config);
    shared->interface_status.put(c.status);
    const InterfaceInfo info = interface_info_now(*shared, kDevices);
    EXPECT_EQ(info.config, c.config) << c.what;
    EXPECT_EQ(info.status, c.status) << c.what;
    EXPECT_EQ(info.devices, kDevices) << c.what;
    EXPECT_EQ(info.ports.size(), c.ports) << c.what;
    EXPECT_EQ(info.inputs.size(), c.inputs) << c.what;
  }
}

TEST(InterfaceInfoNow, NoDeviceListsOnlyAnActiveEsFive) {
  auto shared = Shared::make();
  Config config;
  config.profile = Profile::Es9;
  config.es5 = Es5{};
  shared->interface_config.put(config);
  const InterfaceInfo info = interface_info_now(*shared, kDevices);
  ASSERT_EQ(info.ports.size(), 8u);
  EXPECT_EQ(info.ports.front().label, "ES-5 gate 1");
  EXPECT_EQ(info.ports.back().label, "ES-5 gate 8");
  EXPECT_TRUE(info.inputs.empty());
}

TEST(InterfaceInfoNow, CompactJson) {
  InterfaceInfo info;
  info.config.device = "Out\"put";
  info.config.clock = CvClock{1, 4, std::nullopt};
  info.status = Status{false, std::string("Out\"put isn't connected"), 0, 0, 0};
  info.devices = {{"Out\"put", 2, 0, Profile::Generic}, {"ntx8cv", 8, 0, Profile::Ntx8cv}};
  Port expander;
  expander.type = Port::Type::Expander;
  expander.header = 2;
  expander.output = 7;
  info.ports = {{Port{}, "Out 1", true, true}, {expander, "ESX-8GT 2 gate 8", false, true}};
  info.inputs = {{3, "In 4"}};
  EXPECT_EQ(info.to_json(),
            R"({"config":{"device":"Out\"put","input":null,"profile":"generic","es5":null,"es10":null,)"
            R"("clock":{"channel":1,"ppqn":4.0,"reset":null}},)"
            R"("status":{"running":false,"error":"Out\"put isn't connected","sampleRate":0,"outputs":0,"inputs":0},)"
            R"("devices":[{"name":"Out\"put","outputs":2,"inputs":0,"profile":"generic"},)"
            R"({"name":"ntx8cv","outputs":8,"inputs":0,"profile":"ntx8cv"}],)"
            R"("ports":[{"port":{"type":"channel","index":0},"label":"Out 1","cv":true,"gate":true},)"
            R"({"port":{"type":"expander","header":2,"output":7},"label":"ESX-8GT 2 gate 8","cv":false,"gate":true}],)"
            R"("inputs":[{"channel":3,"label":"In 4"}]})");
  EXPECT_EQ(InterfaceInfo{}.to_json(),
            R"({"config":{"device":null,"input":null,"profile":"generic","es5":null,"es10":null,"clock":null},)"
            R"("status":{"running":false,"error":null,"sampleRate":0,"outputs":0,"inputs":0},)"
            R"("devices":[],"ports":[],"inputs":[]})");
}

TEST(InterfaceInfoCommand, BeforeAnySettings) {
  auto shared = Shared::make();
  const Result<std::string> answer = interface_info(*shared);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(test::json_member(answer.value(), "config"), Config{}.to_json());
  EXPECT_EQ(test::json_member(answer.value(), "status"),
            R"({"running":false,"error":null,"sampleRate":0,"outputs":0,"inputs":0})");
  EXPECT_EQ(test::json_member(answer.value(), "ports"), "[]");
  EXPECT_EQ(test::json_member(answer.value(), "inputs"), "[]");
}

// ---------------------------------------------------------------- interface_set

// What the interface thread publishes for settings whose device is absent:
// the status, then one more in the status generation.
void publish_absent(Shared& shared, const Config& config) {
  Status status;
  status.error = config.device.value_or("") + " isn't connected";
  shared.interface_status.put(status);
  shared.status_generation.fetch_add(1, std::memory_order_release);
}

// Plays the interface thread: takes each settings value from the channel,
// publishes a status for it after `delay`, then raises the generation.
class StandInThread {
 public:
  StandInThread(Shared& shared, std::chrono::milliseconds delay) : shared_(shared) {
    auto [sender, receiver] = make_settings_channel();
    shared.interface_sender.put(std::move(sender));
    thread_ = std::thread([this, delay, receiver = std::move(receiver)]() mutable {
      while (std::optional<Config> config = receiver.receive()) {
        std::this_thread::sleep_for(delay);
        ++applied_;  // counted before the publication that ends a waiting call
        publish_absent(shared_, *config);
      }
    });
  }
  // Dropping the only sender ends the thread.
  ~StandInThread() {
    shared_.interface_sender.put(std::nullopt);
    thread_.join();
  }
  int applied() const { return applied_; }

 private:
  Shared& shared_;
  std::atomic<int> applied_{0};
  std::thread thread_;
};

TEST(InterfaceSet, AnswersOnceTheThreadPublishes) {
  TempFolder folder;
  const fs::path file = folder.path() / "interface.json";
  auto shared = Shared::make();
  StandInThread thread(*shared, std::chrono::milliseconds(120));

  Config config = es8_settings();
  config.device = "Absent ES-8";
  const Clock::time_point start = Clock::now();
  const Result<std::string> answer = interface_set(*shared, config, file);
  const auto waited = Clock::now() - start;

  ASSERT_TRUE(answer.ok());
  EXPECT_GE(waited, std::chrono::milliseconds(120));
  EXPECT_LT(waited, std::chrono::milliseconds(2500));  // well before the wait runs out
  EXPECT_EQ(test::json_member(answer.value(), "config"), config.to_json());
  EXPECT_EQ(test::json_member(test::json_member(answer.value(), "status"), "error"), "\"Absent ES-8 isn't connected\"");
  EXPECT_EQ(*shared->interface_config.lock(), config);
  EXPECT_EQ(file_text(file), config.to_json_pretty());
  EXPECT_EQ(thread.applied(), 1);
}

TEST(InterfaceSet, GivesUpAfterSixtySleepsWithoutAThread) {
  auto shared = Shared::make();
  auto [sender, receiver] = make_settings_channel();
  shared->interface_sender.put(std::move(sender));

  const Clock::time_point start = Clock::now();
  const Result<std::string> answer = interface_set(*shared, es8_settings(), std::nullopt);
  const auto waited = Clock::now() - start;

  ASSERT_TRUE(answer.ok());
  EXPECT_GE(waited, std::chrono::milliseconds(3000));
  // The answer carries the new settings with the status of before.
  EXPECT_EQ(test::json_member(answer.value(), "config"), es8_settings().to_json());
  EXPECT_EQ(test::json_member(answer.value(), "status"),
            R"({"running":false,"error":null,"sampleRate":0,"outputs":0,"inputs":0})");
  // The settings were stored and sent exactly once.
  EXPECT_EQ(*shared->interface_config.lock(), es8_settings());
  EXPECT_EQ(receiver.try_receive(), std::optional(es8_settings()));
  EXPECT_EQ(receiver.try_receive(), std::nullopt);
}

TEST(InterfaceSet, AFolderThatCannotBeWrittenChangesNothingButTheFile) {
  TempFolder folder;
  write_file(folder.path() / "plain", "x");
  const fs::path unwritable = folder.path() / "plain" / "interface.json";  // a file stands where a folder should
  auto shared = Shared::make();
  StandInThread thread(*shared, std::chrono::milliseconds(0));

  const Result<std::string> answer = interface_set(*shared, es8_settings(), unwritable, StatusWait{});
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(test::json_member(answer.value(), "config"), es8_settings().to_json());
  EXPECT_EQ(*shared->interface_config.lock(), es8_settings());
  EXPECT_FALSE(fs::exists(unwritable));
  EXPECT_EQ(thread.applied(), 1);
}

// Two calls overlap: the second sends its settings while the interface
// thread is still applying the first's. Both answer at the first status
// published, the status of the first settings beside the stored settings,
// which are the second's; the second's settings are then applied, and the
// stored settings, the file and a later answer are all the second's.
TEST(InterfaceSet, OverlappingCallsAnswerAtTheFirstStatusAndTheLaterSettingsWin) {
  TempFolder folder;
  const fs::path file = folder.path() / "interface.json";
  auto shared = Shared::make();
  Config first = es8_settings();
  first.device = "first";
  Config second = es8_settings();
  second.device = "second";
  // Polls often, and long enough never to run out before a status comes.
  const StatusWait patient{std::chrono::milliseconds(5), 6000};

  auto [sender, receiver] = make_settings_channel();
  shared->interface_sender.put(std::move(sender));
  std::promise<void> first_taken;
  std::promise<void> both_answered;
  std::promise<int> last_published;
  std::thread interface_thread([&, receiver = std::move(receiver)]() mutable {
    const std::optional<Config> applying = receiver.receive();
    first_taken.set_value();
    // The second call has noted the generation before it sent its settings.
    const bool second_waits = receiver.wait_for(std::chrono::seconds(30)) != Wake::TimeUp;
    if (applying) publish_absent(*shared, *applying);
    both_answered.get_future().wait();
    int published = 1;
    std::optional<Config> newest;
    while (std::optional<Config> waiting = receiver.try_receive()) newest = std::move(waiting);
    if (second_waits && newest) {
      publish_absent(*shared, *newest);
      ++published;
    }
    last_published.set_value(published);
    while (receiver.receive()) {
    }
  });

  std::optional<Result<std::string>> first_answer;
  std::thread first_call([&] { first_answer.emplace(interface_set(*shared, first, file, patient)); });
  first_taken.get_future().wait();
  const Result<std::string> second_answer = interface_set(*shared, second, file, patient);
  first_call.join();
  both_answered.set_value();
  const int published = last_published.get_future().get();
  const Result<std::string> later = interface_info(*shared);
  shared->interface_sender.put(std::nullopt);  // the thread ends with the channel
  interface_thread.join();

  EXPECT_EQ(published, 2);
  const auto error_of = [](const Result<std::string>& answer) {
    return test::json_member(test::json_member(answer.value(), "status"), "error");
  };
  ASSERT_TRUE(first_answer.has_value());
  const Result<std::string>* answers[] = {&*first_answer, &second_answer};
  for (const Result<std::string>* answer : answers) {
    ASSERT_TRUE(answer->ok());
    EXPECT_EQ(test::json_member(answer->value(), "config"), second.to_json());
    EXPECT_EQ(error_of(*answer), "\"first isn't connected\"");
  }
  ASSERT_TRUE(later.ok());
  EXPECT_EQ(test::json_member(later.value(), "config"), second.to_json());
  EXPECT_EQ(error_of(later), "\"second isn't connected\"");
  EXPECT_EQ(*shared->interface_config.lock(), second);
  EXPECT_EQ(file_text(file), second.to_json_pretty());
}

// ---------------------------------------------------------------- the settings file

TEST(InterfaceSettingsFile, WrittenSettingsReadBackEqual) {
  TempFolder folder;
  const fs::path file = folder.path() / "interface.json";
  Config config = es8_settings();
  config.es10 = Es10{8, 8};
  config.clock = CvClock{3, 96, 4};
  ASSERT_TRUE(write_settings(file, config));
  EXPECT_EQ(file_text(file), config.to_json_pretty());
  EXPECT_EQ(read_settings(file), std::optional(config));

  // Replacing keeps no trace of the longer text before.
  ASSERT_TRUE(write_settings(file, Config{}));
  EXPECT_EQ(read_settings(file), std::optional(Config{}));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(InterfaceSettingsFile, AFailedWriteLeavesTheOldFile) {
  TempFolder folder;
  const fs::path file = folder.path() / "interface.json";
  ASSERT_TRUE(write_settings(file, es8_settings()));
  const std::string before = file_text(file);

  // A file size limit below the text's length makes the write itself fail
  // part-way (as a full disk would), whoever runs the test.
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  small.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Config longer = es8_settings();
  longer.input = std::string(200, 'x');
  const bool written = write_settings(file, longer).ok();
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(written);
  EXPECT_EQ(file_text(file), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);  // no temporary left

  EXPECT_FALSE(write_settings(folder.path() / "missing" / "interface.json", longer));
}

TEST(InterfaceSettingsFile, UnreadableFilesGiveNothing) {
  TempFolder folder;
  const fs::path file = folder.path() / "interface.json";
  EXPECT_EQ(read_settings(file), std::nullopt);  // missing
  for (const char* text : {"", "{} {}", "{\"profile\":\"ES8\"}", "{\"device\":\"\xFF\"}", "null"}) {
    write_file(file, text);
    EXPECT_EQ(read_settings(file), std::nullopt) << text;
  }
  write_file(file, "\n{\"device\":\"d\"}\n\n");
  Config device;
  device.device = "d";
  EXPECT_EQ(read_settings(file), std::optional(device));
  EXPECT_EQ(read_settings(folder.path()), std::nullopt);  // a folder
}

// What stands at the settings file's place may be anything: whatever is not
// a regular file of a sensible size counts as no file, at once.
TEST(InterfaceSettingsFile, AnythingButASmallRegularFileCountsAsMissing) {
  TempFolder folder;
  const fs::path file = folder.path() / "interface.json";

  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  std::optional<Config> read = Config{};
  EXPECT_TRUE(test::returns_without_waiting([&] { read = read_settings(file); }, file)) << "waited on a FIFO";
  EXPECT_EQ(read, std::nullopt);

  fs::remove(file);
  fs::create_symlink("/dev/zero", file);
  EXPECT_EQ(read_settings(file), std::nullopt);

  // Valid settings followed by white space up to 2 MB: far more than any
  // settings need, so never read.
  fs::remove(file);
  write_file(file, "{\"device\":\"d\"}" + std::string(2u << 20, ' '));
  EXPECT_EQ(read_settings(file), std::nullopt);
}

TEST(InterfaceSettingsFile, LivesInTheApplicationDataFolder) {
  TempFolder folder;
  {
    const ScopedEnv data("XDG_DATA_HOME", (folder.path() / "data").string());
    const std::optional<fs::path> file = interface_file();
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(*file, folder.path() / "data" / "com.vantorell.lumerand" / "interface.json");
    EXPECT_TRUE(fs::is_directory(file->parent_path()));
    EXPECT_EQ(interface_file(), file);  // an existing folder is fine
  }
  {
    const ScopedEnv data("XDG_DATA_HOME", "relative/path");
    const ScopedEnv home("HOME", folder.path().string());
    EXPECT_EQ(interface_file(), folder.path() / ".local" / "share" / "com.vantorell.lumerand" / "interface.json");
  }
  {
    write_file(folder.path() / "plain", "x");
    const ScopedEnv data("XDG_DATA_HOME", (folder.path() / "plain").string());
    EXPECT_EQ(interface_file(), std::nullopt);  // the folder cannot be created
  }
  {
    const ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    const ScopedEnv home("HOME", std::nullopt);
    EXPECT_EQ(interface_file(), std::nullopt);
  }
}

TEST(InterfaceSettingsFile, RestoreStoresAndSendsOnce) {
  TempFolder folder;
  const fs::path file = folder.path() / "interface.json";
  auto shared = Shared::make();
  auto [sender, receiver] = make_settings_channel();
  shared->interface_sender.put(std::move(sender));

  write_file(file, "{\"device\":\"ES-8\"} trailing");
  restore_settings(*shared, file);
  restore_settings(*shared, std::nullopt);
  EXPECT_EQ(*shared->interface_config.lock(), Config{});
  EXPECT_EQ(receiver.try_receive(), std::nullopt);

  ASSERT_TRUE(write_settings(file, es8_settings()));
  restore_settings(*shared, file);
  EXPECT_EQ(*shared->interface_config.lock(), es8_settings());
  EXPECT_EQ(receiver.try_receive(), std::optional(es8_settings()));
  EXPECT_EQ(receiver.try_receive(), std::nullopt);
}

// A write killed part-way leaves its temporary file behind in the settings
// file's folder; the next start removes such files of ours, and only those:
// not one whose write is still going on (its writer holds a lock on it), nor
// another user's, nor anything else that merely looks alike.
TEST(InterfaceSettingsFile, StartUpRemovesTheTemporariesOfKilledWritesOnly) {
  TempFolder folder;
  const fs::path file = folder.path() / "interface.json";
  ASSERT_TRUE(write_settings(file, es8_settings()));
  const auto put = [&](const char* name) {
    write_file(folder.path() / name, "{\"dev");
    return folder.path() / name;
  };
  put(".write-0123456789abcdef.tmp");
  put(".write-fedcba9876543210.tmp");
  const fs::path in_progress = put(".write-00000000000000aa.tmp");
  const int writer = ::open(in_progress.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  const fs::path others = put(".write-00000000000000bb.tmp");
  ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
  put(".write-0123.tmp");
  put(".write-0123456789abcdef0.tmp");
  put(".write-0123456789abcdeX.tmp");
  put("interface.json.a1B2c3");
  put("x.write-0123456789abcdef.tmp");
  fs::create_directory(folder.path() / ".write-00000000000000cc.tmp");
  fs::create_symlink(file, folder.path() / ".write-00000000000000dd.tmp");

  auto shared = Shared::make();
  restore_settings(*shared, file);
  ::close(writer);

  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder.path())) left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"interface.json", ".write-00000000000000aa.tmp",
                                         ".write-00000000000000bb.tmp", ".write-0123.tmp",
                                         ".write-0123456789abcdef0.tmp", ".write-0123456789abcdeX.tmp",
                                         "interface.json.a1B2c3", "x.write-0123456789abcdef.tmp",
                                         ".write-00000000000000cc.tmp", ".write-00000000000000dd.tmp"}));
  EXPECT_EQ(*shared->interface_config.lock(), es8_settings());
}

// ---------------------------------------------------------------- the settings channel

Config named(const char* device) {
  Config config;
  config.device = device;
  return config;
}

TEST(InterfaceChannel, ValuesArriveInOrder) {
  auto [sender, receiver] = make_settings_channel();
  EXPECT_EQ(receiver.try_receive(), std::nullopt);
  SettingsSender copy = sender;
  EXPECT_TRUE(sender.send(named("a")));
  EXPECT_TRUE(copy.send(named("b")));
  EXPECT_EQ(receiver.receive(), std::optional(named("a")));
  EXPECT_EQ(receiver.try_receive(), std::optional(named("b")));
  EXPECT_EQ(receiver.try_receive(), std::nullopt);
}

TEST(InterfaceChannel, ReceiveWaitsForASenderOnAnotherThread) {
  auto [sender, receiver] = make_settings_channel();
  std::thread other([sender = std::move(sender)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    sender.send(named("late"));
  });
  EXPECT_EQ(receiver.receive(), std::optional(named("late")));
  other.join();
  // The only sender is gone with the thread.
  EXPECT_EQ(receiver.receive(), std::nullopt);
}

TEST(InterfaceChannel, TheEndComesAfterTheLastSenderAndTheLastValue) {
  auto [sender, receiver] = make_settings_channel();
  std::optional<SettingsSender> copy(sender);
  sender.send(named("queued"));
  { [[maybe_unused]] const SettingsSender gone = std::move(sender); }
  std::thread last([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    copy.reset();
  });
  EXPECT_EQ(receiver.receive(), std::optional(named("queued")));
  EXPECT_EQ(receiver.receive(), std::nullopt);  // woken when the last copy goes
  last.join();
}

TEST(InterfaceChannel, SendingFailsOnceTheReceiverIsGone) {
  auto [sender, receiver] = make_settings_channel();
  { [[maybe_unused]] const SettingsReceiver gone = std::move(receiver); }
  EXPECT_FALSE(sender.send(named("lost")));
}

}  // namespace
}  // namespace lumerand::interface
