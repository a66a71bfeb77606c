// The application configuration: the text compiled into the program reads
// into the settings the shell and the updater use, and configurations with
// missing keys, wrong types or malformed settings fail with a message that
// names the fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app_identity.hpp"
#include "context/app_config.hpp"

namespace lumerand {
namespace {

// Matches the whole text exactly, so a wildcard entry in the list would not count as granting a
// call.
bool has(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Pins the values of the embedded text. A deliberate change to the configuration has to be
// repeated here, and also in the cases of BadConfigurationsFailWithAMessageThatNamesTheFault,
// which search the same text for pieces such as "1.1.1", "1280" and "#0e1013".
TEST(AppConfig, TheEmbeddedConfigurationReads) {
  const auto read = AppConfig::from_json(embedded_app_config());
  // Ends the test on a failed read, because the lines below refer into the value that only a
  // successful read holds.
  ASSERT_TRUE(read) << read.error();
  const AppConfig& c = read.value();
  EXPECT_EQ(c.product_name, "Vantorell Lumerand");
  EXPECT_EQ(c.version, "1.1.1");
  EXPECT_EQ(c.identifier, kAppIdentifier);  // the name of the data folder
  EXPECT_EQ(c.package_name, "vantorell-lumerand");
  EXPECT_EQ(c.description, "Vantorell Lumerand: a modulation source, sending MIDI CC");
  EXPECT_EQ(c.window.label, "main");
  EXPECT_EQ(c.window.url, "index.html");
  EXPECT_EQ(c.window.title, "Vantorell Lumerand");
  EXPECT_EQ(std::pair(c.window.width, c.window.height), std::pair(1280, 800));
  EXPECT_EQ(std::pair(c.window.min_width, c.window.min_height), std::pair(900, 560));
  // The text gives the colour as "#0e1013"; reading it splits the three bytes and adds a full
  // alpha of 0xff.
  EXPECT_EQ(c.window.background, (std::array<uint8_t, 4>{0x0e, 0x10, 0x13, 0xff}));
  EXPECT_FALSE(c.window.drag_drop);
  EXPECT_EQ(c.dev_url, "http://127.0.0.1:5180");
  ASSERT_EQ(c.updater.endpoints.size(), 1u);
  // Only the scheme and the path are pinned, so the host may change without touching this test.
  EXPECT_TRUE(c.updater.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(c.updater.endpoints[0].ends_with("/updates/lumerand.json"));
  // The same length that from_json demands; the short and long pubkey cases below step to either
  // side of it.
  EXPECT_EQ(c.updater.pubkey.size(), 152u);
  EXPECT_EQ(c.opener_scope.size(), 2u);
  // Every built-in call the shell offers the page is granted.
  for (const char* call : {"plugin:window|is_focused", "plugin:window|start_dragging", "plugin:window|toggle_maximize",
                           "plugin:webview|set_webview_zoom", "plugin:app|version", "plugin:app|name",
                           "plugin:app|identifier", "plugin:event|listen", "plugin:event|unlisten",
                           "plugin:opener|open_url"}) {
    EXPECT_TRUE(has(c.grants, call)) << call;
  }
  // Calls that change the window beyond dragging and maximising are not.
  for (const char* call : {"plugin:window|close", "plugin:window|set_size", "plugin:window|set_title",
                           "plugin:webview|create_webview", "plugin:opener|open_path"}) {
    EXPECT_FALSE(has(c.grants, call)) << call;
  }
}

TEST(AppConfig, TheDefaultWindowIconIsADarkSquareWithSoftCorners) {
  const auto icon = default_window_icon();
  // 32 by 32 pixels of four bytes each. The test stops here on another size, since the subspans
  // below would reach outside the data.
  ASSERT_EQ(icon.size(), 4096u);
  // Pixels lie row by row: pixel(16, 2) starts at byte (2 * 32 + 16) * 4 = 320. Index 3 of the
  // result is the alpha.
  auto pixel = [&](int x, int y) { return icon.subspan(static_cast<size_t>(y * 32 + x) * 4, 4); };
  EXPECT_EQ(pixel(0, 0)[3], 0);     // a corner outside the rounding
  EXPECT_EQ(pixel(31, 31)[3], 0);
  EXPECT_EQ(pixel(16, 2)[3], 255);  // the square's edge
  // The three channels must average below 48, which makes the edge dark whatever its tint.
  EXPECT_LT(pixel(16, 2)[0] + pixel(16, 2)[1] + pixel(16, 2)[2], 3 * 48);
  bool teal = false;  // some pixel of a wave line: more green and blue than red
  for (int i = 0; i < 32 * 32; ++i) {
    const auto p = icon.subspan(static_cast<size_t>(i) * 4, 4);
    // The bytes widen to int, so subtracting 40 cannot wrap. A pixel of 48, 192, 176 passes: 192 >
    // 160, 176 > 150 and 48 < 152. One such pixel among the 1024 is enough.
    teal = teal || (p[1] > 160 && p[2] > 150 && p[0] < p[1] - 40);
  }
  EXPECT_TRUE(teal);
}

// The embedded text with `from` replaced by `to` (which the test asserts is there).
std::string changed(std::string_view from, std::string_view to) {
  // Works on a copy and replaces the first occurrence only, so `from` must be long enough to hit
  // the intended place first.
  std::string text(embedded_app_config());
  const size_t at = text.find(from);
  // An EXPECT, since ASSERT cannot be used in a function that returns a value. The test goes on
  // after a failure, so the next line guards the replace; the text then comes back unchanged.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Each case spoils the embedded text in one place, or supplies a text of its own, and names a
// piece of the message that must come back.
TEST(AppConfig, BadConfigurationsFailWithAMessageThatNamesTheFault) {
  // Taken from the good configuration so that the pubkey cases can find the key in the text. This
  // relies on the embedded text reading without error, which the first test checks.
  const std::string pubkey = AppConfig::from_json(embedded_app_config()).value().updater.pubkey;
  // The Base64 of a text that is no minisign key file, 152 characters long.
  const std::string not_a_key(152, 'A');
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  // The edits keep the JSON well formed, except in the empty and trailing text cases, so that the
  // intended check is the one that fails. Where a list becomes a text, the old list moves under a
  // spare key such as "x". The pubkey cases step through the checks: 150 and 154 characters fail
  // on length, 151 letters and a "!" have the right length but are not Base64, and 152 letters
  // decode but hold no key file. Width 800 is a valid size that falls below the minimum of 900.
  const Case cases[] = {
      {"empty text", "", "EOF while parsing a value"},
      {"not an object", "[]", "invalid length 0, expected struct AppConfig with 10 elements"},
      {"missing version", changed("\"version\": \"1.1.1\",", ""), "missing field `version`"},
      {"missing window size", changed("\"width\": 1280,", ""), "missing field `width`"},
      {"missing pubkey", changed("\"pubkey\": \"" + pubkey + "\"", "\"x\": 0"), "missing field `pubkey`"},
      {"missing grants", changed("\"grants\": [", "\"grant_list\": ["), "missing field `grants`"},
      {"width as text", changed("1280", "\"1280\""), "invalid type: string \"1280\", expected a size in logical pixels"},
      {"negative height", changed("800", "-800"), "invalid value: integer `-800`, expected a size in logical pixels"},
      {"drag_drop as text", changed("\"drag_drop\": false", "\"drag_drop\": \"no\""), "expected a boolean"},
      {"grants as text", changed("\"grants\": [", "\"grants\": \"all\", \"x\": ["), "expected a sequence"},
      {"endpoints as text", changed("\"endpoints\": [", "\"endpoints\": \"x\", \"y\": ["), "expected a sequence"},
      {"trailing text", std::string(embedded_app_config()) + "x", "trailing characters"},
      {"short pubkey", changed(pubkey, pubkey.substr(0, 150)),
       "updater.pubkey must be the Base64 text of a minisign public-key file (152 characters), not a text of 150 "
       "characters"},
      {"long pubkey", changed(pubkey, pubkey + "=="), "not a text of 154 characters"},
      {"pubkey not Base64", changed(pubkey, std::string(151, 'A') + "!"), "(152 characters); it is not Base64"},
      {"pubkey of no key file", changed(pubkey, not_a_key), "(152 characters); its text is not such a file"},
      {"opener pattern over http", changed("https://vantorell.example/*", "http://vantorell.example/*"),
       "opener_scope: \"http://vantorell.example/*\" is not an address pattern of the form https://<host>/*"},
      {"opener pattern with a path", changed("https://vantorell.example/*", "https://vantorell.example/shop/*"),
       "is not an address pattern of the form https://<host>/*"},
      {"opener pattern for any host", changed("https://vantorell.example/*", "https://*/*"),
       "is not an address pattern"},
      {"opener pattern without the star", changed("https://vantorell.example/*", "https://vantorell.example/"),
       "is not an address pattern"},
      {"opener pattern with a wildcard host", changed("https://vantorell.example/*", "https://*.vantorell.example/*"),
       "is not an address pattern"},
      {"no opener pattern",
       changed("[\"https://lumerand.vantorell.example/*\", \"https://vantorell.example/*\"]", "[]"),
       "opener_scope is empty"},
      {"grant without plugin:", changed("\"plugin:app|version\"", "\"app|version\""),
       "grants: \"app|version\" is not a built-in call of the form plugin:<module>|<call>"},
      {"grant with a wildcard", changed("\"plugin:app|version\"", "\"plugin:app|*\""), "is not a built-in call"},
      {"endpoint over http", changed("https://updates.", "http://updates."), "is not an HTTPS address"},
      {"no endpoint", changed("[\"https://updates.vantorell.example/updates/lumerand.json\"]", "[]"),
       "updater.endpoints is empty"},
      {"version of two parts", changed("\"1.1.1\"", "\"1.1\""), "version \"1.1\" is not a version of the form 1.2.3"},
      {"colour name", changed("#0e1013", "dark"), "window.background \"dark\" is not a colour"},
      {"colour with a bad digit", changed("#0e1013", "#0e101g"), "is not a colour"},
      {"window below its minimum", changed("1280", "800"), "must be at least the minimum size 900 by 560"},
      {"identifier of one word", changed("\"com.vantorell.lumerand\"", "\"lumerand\""),
       "identifier \"lumerand\" is not a reverse-domain identifier"},
  };
  for (const Case& c : cases) {
    const auto read = AppConfig::from_json(c.text);
    // Stops at the first configuration that is wrongly accepted, because there is no error to look
    // at; the cases after it do not run.
    ASSERT_FALSE(read) << c.name;
    // A search and not a comparison, as a message may go on after the piece, for instance with the
    // line and column.
    EXPECT_NE(read.error().find(c.message), std::string::npos) << c.name << ": " << read.error();
    // Reader errors and errors about malformed settings must share this opening.
    EXPECT_TRUE(read.error().starts_with("the application configuration ")) << c.name << ": " << read.error();
  }
}

TEST(AppConfig, AReaderErrorSaysWhereItIs) {
  const auto read = AppConfig::from_json("{\n  \"product_name\": 5\n}");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(),
            "the application configuration cannot be read: invalid type: integer `5`, expected a string at line 2 "
            "column 19");
}

}  // namespace
}  // namespace lumerand
