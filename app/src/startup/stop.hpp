// How start-up stops the program: the message, a colon, a blank and the
// error's description on standard error, then exit status 101.
#pragma once

#include <string_view>

namespace lumerand {

[[noreturn]] void stop_program(std::string_view message, std::string_view error);

}  // namespace lumerand
