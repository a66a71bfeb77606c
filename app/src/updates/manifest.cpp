// Reading the release manifest with the project's JSON reader.
#include "updates/manifest.hpp"

#include "json/read.hpp"
#include "updates/version.hpp"

namespace lumerand::updates {

namespace {

// An entry's position here is the number read_manifest's switch receives: 0 is the version, 1 the
// notes, 2 the archive, 3 the size and 4 the signature. Reorder the table and the cases together,
// or values land in the wrong fields.
constexpr json::Field kFields[] = {
    {"version", true}, {"notes", false}, {"archive", true}, {"size", false}, {"signature", true}};
constexpr json::RecordShape kManifest{"struct Manifest", "struct Manifest with 5 elements", kFields};

}  // namespace

Result<Update> read_manifest(std::string_view text) {
  json::Reader r(text);
  Update update;
  const bool read = json::read_record(r, kManifest, [&](int field) {
    switch (field) {
      case 0: return json::read_string(r, update.version);
      case 1:
        return json::read_optional(r, update.notes, [&](std::string& notes) { return json::read_string(r, notes); });
      case 2: return json::read_string(r, update.archive_url);
      case 3:
        return json::read_optional(r, update.size, [&](uint64_t& size) {
          return json::read_unsigned(r, UINT64_MAX, "u64", size);
        });
      default: return json::read_string(r, update.signature);
    }
  });
  if (!read || !r.finish()) return Error{"The update manifest cannot be read: " + r.error_text()};
  // A record that parses can still be refused here, so a returned Update holds a version
  // parse_version accepts. The archive address and the signature are still plain text at this
  // point.
  if (!parse_version(update.version)) {
    return Error{"The update manifest names an invalid version: \u201C" + update.version + "\u201D"};
  }
  return update;
}

}  // namespace lumerand::updates
