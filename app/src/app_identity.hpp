// Fixed settings of the program's identity.
#pragma once

#include <string_view>

namespace lumerand {

// The reverse-domain identifier of the program: the name of its per-user
// application data folder.
inline constexpr std::string_view kAppIdentifier = "com.vantorell.lumerand";

}  // namespace lumerand
