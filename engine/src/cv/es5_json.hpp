// Reading and writing the ES-5 settings inside a larger JSON document (the
// interface settings): the reader takes null or an Es5 at the cursor, the
// writer puts the member "es5" into an open object.
#pragma once

#include <optional>
#include <string_view>

#include "cv/es5.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace lumerand {

// null (no ES-5) or an Es5 object or array at the reader's cursor.
bool read_es5(json::Reader& reader, std::optional<Es5>& out);

// The key of the ES-5 settings in the record that holds them.
inline constexpr std::string_view kEs5Key = "es5";

// The key "es5" and its value (null or the object) into an open object.
void write_es5(json::Writer& writer, const std::optional<Es5>& es5);
// The value alone: null or the object.
void write_es5_value(json::Writer& writer, const std::optional<Es5>& es5);

}  // namespace lumerand
