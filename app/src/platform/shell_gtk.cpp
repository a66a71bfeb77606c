// The GTK 3 + WebKitGTK 4.1 back-end of Shell: one GtkWindow holding one
// WebKitWebView. The page files are served by the custom scheme
// lumerand://app/, website data persists under the application data folder
// (so the origin lumerand://app must never change, or local storage is lost),
// and the page talks to the program through a script message handler with
// reply named "lumerand" plus the bridge script of shell_bridge.hpp.
//
// Every toolkit call runs on the main thread. Answers given on other threads
// are carried to it with g_idle_add, and each reply object is answered once
// (Call guarantees the "once"; this file guarantees the thread).
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dispatcher/args.hpp"
#include "json/writer.hpp"
#include "platform/render_device.hpp"
#include "platform/shell.hpp"
#include "platform/shell_bridge.hpp"
#include "platform/shell_files.hpp"

namespace lumerand {
namespace {

constexpr const char* kScheme = "lumerand";
constexpr const char* kHost = "app";
constexpr const char* kHandler = "lumerand";
// Answers larger than this go to the page through the scheme, at this path.
constexpr std::size_t kParkAbove = std::size_t{1} << 20;
constexpr const char* kParkedPath = "/.answers/";

using Task = std::function<void()>;

gboolean run_task_once(gpointer task) {
  (*static_cast<Task*>(task))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer task) { delete static_cast<Task*>(task); }

// Runs `fn` on the main thread from the default main context, later.
void on_main_thread(Task fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task_once, new Task(std::move(fn)), delete_task);
}

[[noreturn]] void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  // The engine and interface threads are never joined: leave without running
  // static destructors under their feet.
  std::_Exit(status);
}

std::string json_string(std::string_view text) {
  std::string out;
  json::append_quoted(out, text);
  return out;
}

// The reply text the bridge script parses: {"ok":<JSON>} or {"err":"<text>"}.
std::string envelope(const Result<std::string>& result) {
  if (!result) return "{\"err\":" + json_string(result.error()) + "}";
  return "{\"ok\":" + (result.value().empty() ? std::string("null") : result.value()) + "}";
}

// Whether `uri` lies on the page's own origin, lumerand://app.
bool on_origin(const char* uri) {
  if (uri == nullptr) return false;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return false;
  const char* host = g_uri_get_host(parsed);
  bool ours = g_strcmp0(g_uri_get_scheme(parsed), kScheme) == 0 && host != nullptr &&
              g_ascii_strcasecmp(host, kHost) == 0 && g_uri_get_port(parsed) == -1 &&
              g_uri_get_userinfo(parsed) == nullptr;
  g_uri_unref(parsed);
  return ours;
}

// The number of UTF-16 code units of well-formed UTF-8 text: one for each
// character, two for one above U+FFFF (four bytes, which start at 0xF0).
size_t utf16_length(std::string_view utf8) {
  size_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

// A string member of a posted message, taken whole.
struct MemberText {
  enum class Kind { Text, NotText, IllFormed };
  Kind kind = Kind::NotText;
  // Text: the whole text, NUL characters and all (the plain conversion would
  // end it at the first NUL, so "restart\0x" would pass for "restart").
  // IllFormed: the text as JSON writes it, lone surrogates as \uXXXX escapes.
  std::string text;
};

// The string member `key` of a posted message. The page's text is UTF-16,
// and a lone surrogate in it has no UTF-8 form: the conversion stops there,
// so "restart\ud800x" would arrive as "restart" and run. A text whose bytes
// do not hold all of its UTF-16 units is therefore ill-formed, never cut.
MemberText string_member(JSCValue* message, const char* key) {
  MemberText out;
  if (message == nullptr || !jsc_value_is_object(message)) return out;
  JSCValue* value = jsc_value_object_get_property(message, key);
  if (jsc_value_is_string(value)) {
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    out.text = std::string(data != nullptr ? data : "", size);
    g_bytes_unref(bytes);
    // A string's length is its own, fixed property: no page script changes it.
    JSCValue* length = jsc_value_object_get_property(value, "length");
    const double units = jsc_value_to_double(length);
    g_object_unref(length);
    out.kind = MemberText::Kind::Text;
    if (units != static_cast<double>(utf16_length(out.text))) {
      out.kind = MemberText::Kind::IllFormed;
      char* json = jsc_value_to_json(value, 0);
      out.text = json != nullptr ? json : "";
      g_free(json);
    }
  }
  g_object_unref(value);
  return out;
}

Error invalid_args(std::string_view key, std::string_view command, std::string_view why) {
  return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
               std::string(why)};
}

}  // namespace

struct Shell::Impl {
  AppConfig config;
  ShellPages pages;
  CommandHandler commands;
  SetupHook setup;
  ShellOptions options;

  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  std::set<std::string> listened;  // events the page listens to, by name
  // Large answers waiting for the page to fetch them, by their token (see
  // reply_to_page); each is served once.
  std::map<std::string, std::string> parked;
  uint64_t parked_count = 0;

  void build();
  void build_context();
  void build_view();
  void build_window();

  void serve(WebKitURISchemeRequest* request);
  bool decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  bool choose_files(WebKitFileChooserRequest* request);
  void receive(JSCValue* message, WebKitScriptMessageReply* reply);
  Result<std::string> run_builtin(const std::string& name, Args& args);
  Result<std::string> open_address(const std::string& url);
  void emit(std::string_view event);
  void hand_to_opener(const char* uri);
  Result<std::string> check_label(std::string_view command, Args& args) const;

  // The built-in calls, one handler each (the table below names them).
  Result<std::string> app_version(std::string_view name, Args& args);
  Result<std::string> app_name(std::string_view name, Args& args);
  Result<std::string> app_identifier(std::string_view name, Args& args);
  Result<std::string> window_is_focused(std::string_view name, Args& args);
  Result<std::string> window_start_dragging(std::string_view name, Args& args);
  Result<std::string> window_toggle_maximize(std::string_view name, Args& args);
  Result<std::string> webview_set_zoom(std::string_view name, Args& args);
  Result<std::string> event_listen(std::string_view name, Args& args);
  Result<std::string> event_unlisten(std::string_view name, Args& args);
  Result<std::string> opener_open_url(std::string_view name, Args& args);
};

// --- toolkit callbacks --------------------------------------------------------
// Each hands its signal to the Impl given as user data.

namespace {

Shell::Impl* impl_of(gpointer self) { return static_cast<Shell::Impl*>(self); }

void serve_scheme_request(WebKitURISchemeRequest* request, gpointer self) { impl_of(self)->serve(request); }

// The session drives the one web view there is.
WebKitWebView* give_automation_view(WebKitAutomationSession*, gpointer self) { return impl_of(self)->view; }

void start_automation(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl_of(self)->config.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(give_automation_view), self);
}

gboolean receive_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                gpointer self) {
  impl_of(self)->receive(message, reply);
  return TRUE;
}

gboolean decide_view_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                            gpointer self) {
  return impl_of(self)->decide_policy(decision, type) ? TRUE : FALSE;
}

gboolean run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer self) {
  return impl_of(self)->choose_files(request) ? TRUE : FALSE;
}

// The chooser's answer goes to the request it was opened for; both are let go.
void answer_file_chooser(GtkNativeDialog* chooser, gint response, gpointer data) {
  auto* request = WEBKIT_FILE_CHOOSER_REQUEST(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser));
    std::vector<const gchar*> names;
    for (GSList* file = files; file != nullptr; file = file->next) names.push_back(static_cast<const gchar*>(file->data));
    names.push_back(nullptr);
    webkit_file_chooser_request_select_files(request, names.data());
    g_slist_free_full(files, g_free);
  } else {
    webkit_file_chooser_request_cancel(request);
  }
  g_object_unref(request);
  g_object_unref(chooser);
}

// window.open and target=_blank links that reach "create": no new web view.
GtkWidget* create_no_view(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  impl_of(self)->hand_to_opener(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  return nullptr;
}

// A page that starts loading again will never fetch the answers parked for
// the page before it.
void drop_parked_answers(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_STARTED) impl_of(self)->parked.clear();
}

// WebDriver ends its session by closing the web view; the program ends with it.
void close_window_with_view(WebKitWebView*, gpointer self) { gtk_widget_destroy(impl_of(self)->window); }

void tell_page_of_focus(GObject* window, GParamSpec*, gpointer self) {
  bool active = gtk_window_is_active(GTK_WINDOW(window));
  impl_of(self)->emit(active ? "lumerand://focus" : "lumerand://blur");
}

// WebKit's compositor tracks which regions of the window changed, but by
// default draws the whole window again on every frame, and merges the
// changed regions into their bounding box. The page moves a few small
// things a frame (scopes, meters, values) spread over the window, so the
// compositor is told to draw only the changed regions, each one apart. Under
// software GL (no GPU here) the compositing is most of what a frame costs.
constexpr std::pair<std::string_view, bool> kCompositeOnlyChanges[] = {
    {"UseDamagingInformationForCompositing", true},
    {"UnifyDamagedRegions", false},
};

// Without a GPU, WebKit's GPU drawing of a canvas runs in Mesa's software
// rasteriser, which strokes the scopes' lines at several times the cost of
// drawing them on the processor and handing over the picture; so there the
// canvases are drawn on the processor. With a GPU they stay on it.
constexpr std::pair<std::string_view, bool> kCanvasesOnTheProcessor[] = {
    {"CanvasUsesAcceleratedDrawing", false},
};

// Sets the named WebKit features; a feature this WebKit does not have is
// left alone.
void set_features(WebKitSettings* settings, std::span<const std::pair<std::string_view, bool>> features) {
  WebKitFeatureList* all = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(all); i++) {
    WebKitFeature* feature = webkit_feature_list_get(all, i);
    for (const auto& [name, enabled] : features) {
      if (name == webkit_feature_get_identifier(feature))
        webkit_settings_set_feature_enabled(settings, feature, enabled);
    }
  }
  webkit_feature_list_unref(all);
}

}  // namespace

// --- building -------------------------------------------------------------

// The web view is asked for the page before the window is built: loading it
// starts WebKit's web process, whose own start-up is the longest step of the
// program's, and that runs while the window is built and the setup hook works.
void Shell::Impl::build() {
  build_context();
  build_view();
  std::string start = std::string(kScheme) + "://" + kHost + "/" + config.window.url;
  webkit_web_view_load_uri(view, start.c_str());
  build_window();
}

void Shell::Impl::build_context() {
  WebKitWebsiteDataManager* data;
  if (options.data_dir.empty()) {
    data = webkit_website_data_manager_new_ephemeral();
  } else {
    std::string base = (options.data_dir / "webview").string();
    std::string cache = (std::filesystem::path(g_get_user_cache_dir()) / config.identifier / "webview").string();
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                           cache.c_str(), nullptr);
  }
  context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  webkit_web_context_register_uri_scheme(context, kScheme, serve_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  if (options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(start_automation), this);
  }
}

void Shell::Impl::build_view() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* bridge =
      webkit_user_script_new(shell_detail::kBridgeScript.data(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler, nullptr);
  g_signal_connect(content, "script-message-with-reply-received::lumerand", G_CALLBACK(receive_script_message),
                   this);

  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                      "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  set_features(settings, kCompositeOnlyChanges);
  if (draws_in_software("/dev", std::getenv("LIBGL_ALWAYS_SOFTWARE"))) set_features(settings, kCanvasesOnTheProcessor);

  const auto& rgba = config.window.background;
  GdkRGBA background{rgba[0] / 255.0, rgba[1] / 255.0, rgba[2] / 255.0, rgba[3] / 255.0};
  webkit_web_view_set_background_color(view, &background);

  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_view_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(create_no_view), this);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(run_file_chooser), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(drop_parked_answers), this);
  if (options.automation) g_signal_connect(view, "close", G_CALLBACK(close_window_with_view), this);
}

// Navigation stays on the page's origin. A dropped file is a navigation to
// its file:// address, so this also keeps the web view from opening files
// dropped on it, while the page still sees its drag-and-drop events. True
// when the decision is taken here (the navigation is ignored).
bool Shell::Impl::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return false;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    hand_to_opener(uri);
    webkit_policy_decision_ignore(decision);
    return true;
  }
  if (on_origin(uri) || g_strcmp0(uri, "about:blank") == 0) return false;
  webkit_policy_decision_ignore(decision);
  return true;
}

// A file input of the page opens the system's file chooser with the filters
// of file_chooser_filters (the kind asked for, then "All files"). True when
// it is opened here; false leaves the request to WebKit's own chooser, for
// inputs that name no kind the shell knows.
bool Shell::Impl::choose_files(WebKitFileChooserRequest* request) {
  std::vector<std::string_view> types;
  if (const gchar* const* listed = webkit_file_chooser_request_get_mime_types(request); listed != nullptr) {
    for (; *listed != nullptr; ++listed) types.emplace_back(*listed);
  }
  std::vector<FileFilter> filters = file_chooser_filters(types);
  if (filters.empty()) return false;
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new("Open File", GTK_WINDOW(window), GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser),
                                       webkit_file_chooser_request_get_select_multiple(request));
  for (const FileFilter& wanted : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, wanted.name.c_str());
    for (const std::string& pattern : wanted.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
  }
  g_object_ref(request);
  g_signal_connect(chooser, "response", G_CALLBACK(answer_file_chooser), request);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  return true;
}

void Shell::Impl::build_window() {
  const WindowConfig& w = config.window;
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), w.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), w.width, w.height);
  GdkGeometry hints{};
  hints.min_width = w.min_width;
  hints.min_height = w.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);

  // The window's own background, so nothing light shows before the page paints.
  // Built without printf: GTK has set the user's locale, whose decimal mark
  // may be a comma, which CSS would not read.
  char alpha[16] = {};
  std::to_chars(alpha, alpha + sizeof alpha - 1, w.background[3] / 255.0);
  std::string css = "window { background-color: rgba(" + std::to_string(w.background[0]) + ", " +
                    std::to_string(w.background[1]) + ", " + std::to_string(w.background[2]) + ", " + alpha + "); }";
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);

  constexpr int kIconSide = 32;
  if (options.window_icon.size() == kIconSide * kIconSide * 4) {
    GBytes* pixels = g_bytes_new(options.window_icon.data(), options.window_icon.size());
    GdkPixbuf* icon =
        gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, kIconSide, kIconSide, kIconSide * 4);
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);
    g_bytes_unref(pixels);
  }

  g_signal_connect(window, "notify::is-active", G_CALLBACK(tell_page_of_focus), this);
  // Closing the window ends the event loop, which ends the process.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
}

// --- the page files ---------------------------------------------------------

void Shell::Impl::serve(WebKitURISchemeRequest* request) {
  std::optional<std::string> body;
  std::string type = "text/plain";
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  if (uri != nullptr) {
    const char* host = g_uri_get_host(uri);
    std::string path = g_uri_get_path(uri);
    if (path.empty()) path = "/";
    if (host != nullptr && g_ascii_strcasecmp(host, kHost) == 0) {
      if (path.rfind(kParkedPath, 0) == 0) {
        // A large answer, handed over once.
        auto found = parked.find(path.substr(std::string_view(kParkedPath).size()));
        if (found != parked.end()) {
          body = std::move(found->second);
          parked.erase(found);
          type = "application/json";
        }
      } else if (pages.file) {
        body = pages.file(path);
        if (body && pages.content_type) type = pages.content_type(path);
      }
    }
    g_uri_unref(uri);
  }
  int status = body ? 200 : 404;
  if (!body) body = "Not found";

  // The body moves into the bytes the stream reads, without a copy.
  auto* owned = new std::string(std::move(*body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
  body = std::string();
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(owned->size()));
  webkit_uri_scheme_response_set_status(response, status, status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // Fetch reads the type from the header list (WebAssembly streaming insists
  // on "application/wasm" there), not from the response's MIME type alone.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// --- the bridge -------------------------------------------------------------

namespace {

// One page call's way back: answered exactly once, on the main thread.
struct PageReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;

  void deliver(const std::string& text) {
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(js, bytes);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    g_bytes_unref(bytes);
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  }
};

// The Reply of a Call. Call invokes it exactly once (an unanswered Call
// answers with an error when it goes away), from whatever thread answers.
//
// A large answer (a 50 MB preset) would hold the main thread for seconds
// while it becomes a script value and crosses to the page in one piece. It
// is parked instead, and the reply names it: {"fetch":"<token>"}. The bridge
// script fetches lumerand://app/.answers/<token>, which the scheme hands over
// in pieces between the window's other work.
Call::Reply reply_to_page(Shell::Impl* shell, WebKitScriptMessageReply* reply, JSCValue* message) {
  auto* page = new PageReply{webkit_script_message_reply_ref(reply),
                             JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))};
  return [shell, page](Result<std::string> result) {
    on_main_thread([shell, page, text = envelope(result)]() mutable {
      if (text.size() > kParkAbove) {
        std::string token = std::to_string(++shell->parked_count) + "-" + std::to_string(g_random_int());
        shell->parked.emplace(token, std::move(text));
        text = "{\"fetch\":\"" + token + "\"}";
      }
      page->deliver(text);
      delete page;
    });
  };
}

}  // namespace

void Shell::Impl::receive(JSCValue* message, WebKitScriptMessageReply* reply) {
  Call::Reply answer = reply_to_page(this, reply, message);
  // Only the page of our own origin may call; a page of another origin
  // cannot be navigated to, but the check costs nothing.
  if (!on_origin(webkit_web_view_get_uri(view))) {
    answer(Error{"Calls are only accepted from the page of lumerand://app"});
    return;
  }
  // The name and the arguments' JSON text are taken whole, as the bridge
  // script sent them; the arguments are read only by whoever runs the call.
  MemberText cmd = string_member(message, "cmd");
  if (cmd.kind == MemberText::Kind::NotText) {
    answer(Error{"A call needs a command name"});
    return;
  }
  // No command has such a name; it is answered as unknown, the name written
  // as JSON writes it, since no text can hold it as it is.
  if (cmd.kind == MemberText::Kind::IllFormed) {
    answer(Error{"Command " + cmd.text + " not found: a command name must be well-formed text"});
    return;
  }
  const std::string name = std::move(cmd.text);
  MemberText args_member = string_member(message, "args");
  if (args_member.kind != MemberText::Kind::Text) {
    answer(Error{"invalid args for command `" + name + "`: the arguments must come as JSON text" +
                 (args_member.kind == MemberText::Kind::IllFormed ? " that is well-formed" : "")});
    return;
  }

  if (name.rfind("plugin:", 0) == 0) {
    Args args(args_member.text, name);
    answer(run_builtin(name, args));
  } else {
    Call call(name, std::move(args_member.text), std::move(answer));
    if (!commands || !commands(call)) call.answer(Error{"Command " + name + " not found"});
  }
}

// --- the shell's built-in calls ----------------------------------------------

namespace {

// Whom a built-in call acts on. The grants hold for the window `main` only,
// so a call on a window that names another one by `label` is refused.
enum class Target { App, Window };

struct Builtin {
  std::string_view name;  // the full name, which is also the grant it needs
  Target target;
  Result<std::string> (Shell::Impl::*run)(std::string_view name, Args& args);
};

using Impl = Shell::Impl;
constexpr Builtin kBuiltins[] = {
    {"plugin:app|version", Target::App, &Impl::app_version},
    {"plugin:app|name", Target::App, &Impl::app_name},
    {"plugin:app|identifier", Target::App, &Impl::app_identifier},
    {"plugin:window|is_focused", Target::Window, &Impl::window_is_focused},
    {"plugin:window|start_dragging", Target::Window, &Impl::window_start_dragging},
    {"plugin:window|toggle_maximize", Target::Window, &Impl::window_toggle_maximize},
    {"plugin:webview|set_webview_zoom", Target::Window, &Impl::webview_set_zoom},
    {"plugin:event|listen", Target::App, &Impl::event_listen},
    {"plugin:event|unlisten", Target::App, &Impl::event_unlisten},
    {"plugin:opener|open_url", Target::App, &Impl::opener_open_url},
};

const Builtin* find_builtin(std::string_view name) {
  for (const Builtin& builtin : kBuiltins) {
    if (builtin.name == name) return &builtin;
  }
  return nullptr;
}

Result<std::string> json_text(std::string_view text) { return json_string(text); }

Result<std::string> no_value() { return std::string("null"); }

}  // namespace

// A call of the form plugin:<module>|<call>: refused unless the configuration
// grants it (whether or not the shell has it), then run from the table.
Result<std::string> Shell::Impl::run_builtin(const std::string& name, Args& args) {
  if (std::find(config.grants.begin(), config.grants.end(), name) == config.grants.end()) {
    return Error{"Command " + name + " not allowed by ACL"};
  }
  const Builtin* builtin = find_builtin(name);
  if (builtin == nullptr) return Error{"Command " + name + " not found"};
  if (builtin->target == Target::Window) {
    Result<std::string> label = check_label(name, args);
    if (!label) return label;
  }
  return (this->*builtin->run)(name, args);
}

Result<std::string> Shell::Impl::check_label(std::string_view command, Args& args) const {
  Result<std::optional<std::string>> label = args.optional_text("label");
  if (!label) return invalid_args("label", command, label.error());
  if (label.value() && *label.value() != config.window.label) {
    return invalid_args("label", command, "no window " + *label.value());
  }
  return no_value();
}

Result<std::string> Shell::Impl::app_version(std::string_view, Args&) { return json_text(config.version); }

Result<std::string> Shell::Impl::app_name(std::string_view, Args&) { return json_text(config.product_name); }

Result<std::string> Shell::Impl::app_identifier(std::string_view, Args&) { return json_text(config.identifier); }

Result<std::string> Shell::Impl::window_is_focused(std::string_view, Args&) {
  return std::string(gtk_window_is_active(GTK_WINDOW(window)) ? "true" : "false");
}

Result<std::string> Shell::Impl::window_start_dragging(std::string_view, Args&) {
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(window)));
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window), GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
  return no_value();
}

Result<std::string> Shell::Impl::window_toggle_maximize(std::string_view, Args&) {
  if (gtk_window_is_maximized(GTK_WINDOW(window)))
    gtk_window_unmaximize(GTK_WINDOW(window));
  else
    gtk_window_maximize(GTK_WINDOW(window));
  return no_value();
}

Result<std::string> Shell::Impl::webview_set_zoom(std::string_view name, Args& args) {
  Result<double> value = args.number("value");
  if (!value) return invalid_args("value", name, value.error());
  if (!std::isfinite(value.value()) || value.value() <= 0) return invalid_args("value", name, "the zoom must be above 0");
  webkit_web_view_set_zoom_level(view, value.value());
  return no_value();
}

Result<std::string> Shell::Impl::event_listen(std::string_view name, Args& args) {
  Result<std::string> event = args.text("event");
  if (!event) return invalid_args("event", name, event.error());
  listened.insert(event.value());
  return no_value();
}

Result<std::string> Shell::Impl::event_unlisten(std::string_view name, Args& args) {
  Result<std::string> event = args.text("event");
  if (!event) return invalid_args("event", name, event.error());
  listened.erase(event.value());
  return no_value();
}

Result<std::string> Shell::Impl::opener_open_url(std::string_view name, Args& args) {
  Result<std::string> url = args.text("url");
  if (!url) return invalid_args("url", name, url.error());
  return open_address(url.value());
}

// Hands an address in the opener's scope to the system's browser: xdg-open,
// found on PATH, started with the address as its one argument (no shell).
Result<std::string> Shell::Impl::open_address(const std::string& url) {
  if (!opener_allows(config.opener_scope, url)) return Error{"Not allowed to open url " + url};
  std::string program = "xdg-open", argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error)) {
    std::string text = "Failed to open url " + url + ": " + error->message;
    g_error_free(error);
    return Error{text};
  }
  return Result<std::string>("null");
}

// A link that asks for a new window: opened in the browser when the opener
// allows the address, otherwise nothing happens.
void Shell::Impl::hand_to_opener(const char* uri) {
  if (uri != nullptr) (void)open_address(uri);
}

void Shell::Impl::emit(std::string_view event) {
  std::string script =
      "window.__LUMERAND_SHELL__ && window.__LUMERAND_SHELL__.emit(" + json_string(event) + ", null);";
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// --- Shell ------------------------------------------------------------------

Shell::Shell(const AppConfig& config, ShellPages pages, CommandHandler commands, SetupHook setup,
             ShellOptions options)
    : impl_(std::make_unique<Impl>()) {
  impl_->config = config;
  impl_->pages = std::move(pages);
  impl_->commands = std::move(commands);
  impl_->setup = std::move(setup);
  impl_->options = options;
}

Shell::~Shell() = default;

Error Shell::run() {
  // The window's class (WM_CLASS) is the program's name, which GLib would
  // otherwise take from however the program was started (the launcher link,
  // the executable itself after an update restarts it): the desktop entry's
  // StartupWMClass names the package, so docks tie the window to it.
  if (!impl_->config.package_name.empty()) g_set_prgname(impl_->config.package_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return Error{"cannot open the display"};
  // The page starts loading (in WebKit's own processes) before the setup hook
  // runs; its calls wait in the event loop until the hook is done.
  impl_->build();
  if (impl_->setup) {
    Result<void> ready = impl_->setup();
    if (!ready) {
      std::fprintf(stderr, "Failed to setup app: %s\n", ready.error().c_str());
      end_process(101);
    }
  }
  gtk_main();
  if (impl_->options.before_exit) impl_->options.before_exit();
  end_process(0);
}

void Shell::dispatch(std::function<void()> fn) const { on_main_thread(std::move(fn)); }

}  // namespace lumerand
