// The bodies of the commands that reach the engine: set_patch, restart,
// live_values and engine_state. Each answers with the JSON text of its result
// ("null" for null) or an error text. None takes the driver lock: they fill
// mailboxes or copy what the stepping threads published, so they answer at
// once even while the engine steps.
#pragma once

#include <string>
#include <string_view>

#include "result.hpp"

namespace lumerand {

struct Shared;

// Reads the text as a patch and puts it in the pending-patch mailbox (a patch
// still waiting there is discarded). A text that does not read as a patch
// gives the reader's error text and changes nothing.
Result<std::string> set_patch(Shared& shared, std::string_view text);

// Asks every source to start over at the engine's next update.
Result<std::string> restart(Shared& shared);

// The live readout: {"sources","outputs","trace","clock","clock_playing",
// "cv_inputs","beat","devices"}. Takes the trace frames made since the
// previous call. "devices" grows whenever the page should ask again for the
// interface's status and the MIDI ports (device_news in shared.hpp).
Result<std::string> live_values(Shared& shared);

// The chosen names of the open MIDI output and input, and why each no longer
// works when it went away with its JACK server (null while it works or none
// is chosen): {"output","input","output_error","input_error"}.
Result<std::string> engine_state(Shared& shared);

}  // namespace lumerand
