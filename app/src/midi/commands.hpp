// The bodies of the MIDI commands: the lists of outputs and inputs offered to
// the page, and the choice of the open output and input. Each answers with the
// JSON text of its result or an error text. They open and close ports without
// holding any lock of Shared and take its MIDI slots one at a time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace lumerand {

struct Shared;

// ["Vantorell Lumerand (virtual port)", then each destination's name].
Result<std::string> midi_outputs();
// ["Vantorell Lumerand (virtual port)", then each source's name].
Result<std::string> midi_inputs();

// Opens the named output (nothing for null) and, once it is open, replaces the
// current one and asks the engine to send its current values again. A failure
// leaves the current output open.
Result<std::string> midi_choose(Shared& shared, std::optional<std::string_view> name);

// Closes the current input, resets the clock follower (unless a CV clock
// drives it, whose settings stay) and opens the named input (nothing for
// null). A failure leaves no input open but keeps the name chosen, with the
// failure's text as the reason it is not open.
Result<std::string> midi_choose_input(const std::shared_ptr<Shared>& shared, std::optional<std::string_view> name);

}  // namespace lumerand
