// The program's last step before it replaces itself (an update) or exits
// (its window closed): it lets go of its devices, so that nothing is left
// sounding and the new program, or the next start, gets the same names at
// once.
#pragma once

namespace lumerand {

struct Shared;

// The note-offs of the notes still sounding go out on the open MIDI output
// and are given time to leave; then both MIDI ports close and the JACK client
// closes.
void release_devices(Shared& shared);

}  // namespace lumerand
