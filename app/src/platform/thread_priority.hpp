// Real-time scheduling for the thread that keeps the engine's time.
//
// The engine thread wakes every millisecond and hands its MIDI events to the
// JACK output with the time they were made; an ordinary thread on a busy
// desktop wakes milliseconds late now and then, and those events leave late.
// Where the system allows it (root, or a user given a real-time priority
// limit, as audio users usually are) the thread runs first-in-first-out at a
// low real-time priority: above every ordinary thread, below the audio
// server's own threads, which keep their precedence.
#pragma once

namespace lumerand {

inline constexpr int kEngineThreadPriority = 5;

// Moves the calling thread to first-in-first-out scheduling at `priority`.
// When the system refuses, the thread keeps its scheduling and the answer is
// false; nothing else changes.
bool enter_real_time(int priority);

// Returns the calling thread to ordinary scheduling.
void leave_real_time();

}  // namespace lumerand
