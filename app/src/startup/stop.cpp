// Stopping the program at start-up.
#include "startup/stop.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace lumerand {

// Builds the whole line, writes and flushes it, then ends without running exit handlers or static
// destructors.
void stop_program(std::string_view message, std::string_view error) {
  const std::string line = std::string(message) + ": " + std::string(error) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace lumerand
