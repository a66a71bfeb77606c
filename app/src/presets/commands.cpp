// The preset command bodies over the kit's preset store.
#include "presets/commands.hpp"

#include "app_handle.hpp"
#include "json/writer.hpp"
#include "settings/patch.hpp"

namespace lumerand {

namespace kit = vantorell::kit;

namespace {

// Each command gets its store from presets(), makes one call on it and turns the outcome into JSON
// text or the program's own Error. A failure to name the Documents folder travels inside the
// store, so the command bodies test only the outcome of that call. Commands that change presets
// share answer_or_error; listing and reading build their answers with json::Writer.
const std::string kNull = "null";

// The kit's result as a command's: its error text, or `answer`.
template <class T>
Result<std::string> answer_or_error(const kit::Result<T>& outcome, const std::string& answer) {
  if (!outcome) return Error{outcome.error()};
  // A value carried by the outcome is dropped; only success or failure counts.
  return answer;
}

}  // namespace

kit::Presets presets(const AppHandle& app) {
  Result<std::filesystem::path> documents = app.document_dir();
  if (!documents) return kit::Presets::in_documents(kit::Error{documents.error()});
  return kit::Presets::in_documents(std::move(documents).value());
}

kit::Result<void> check_patch(std::string_view text) {
  const Result<Patch> patch = Patch::from_json(text);
  // The patch reader's error is rewrapped as the kit's, the result type this check must return.
  if (!patch) return kit::Error{patch.error()};
  return {};
}

Result<std::string> presets_list(const AppHandle& app) {
  const kit::Result<std::vector<std::string>> names = presets(app).list();
  if (!names) return Error{names.error()};
  json::Writer out;
  out.begin_array();
  for (const std::string& name : names.value()) out.string(name);
  out.end_array();
  return out.take();
}

Result<std::string> preset_read(const AppHandle& app, std::string_view name) {
  const kit::Result<std::string> text = presets(app).read(name);
  if (!text) return Error{text.error()};
  json::Writer out;
  // The text goes out as a quoted JSON string, not as nested JSON: {"a":1} becomes "{\"a\":1}".
  out.string(text.value());
  return out.take();
}

Result<std::string> preset_write(const AppHandle& app, std::string_view name, std::string_view patch) {
  return answer_or_error(presets(app).write(name, patch, check_patch), kNull);
}

Result<std::string> preset_delete(const AppHandle& app, std::string_view name) {
  return answer_or_error(presets(app).remove(name), kNull);
}

Result<std::string> preset_rename(const AppHandle& app, std::string_view from, std::string_view to) {
  return answer_or_error(presets(app).rename(from, to), kNull);
}

}  // namespace lumerand
