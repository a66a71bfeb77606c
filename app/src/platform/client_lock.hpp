// One lock for the whole process around opening and closing connections to
// the audio and MIDI servers (clients, ports, streams): libjack was seen to
// crash and to deadlock while one process opened and closed several clients
// on several threads at once. Never taken on a real-time path: only where a
// command or the interface thread makes or drops a client, port or stream.
// Recursive, so that a layer function may call another that takes it too.
#pragma once

#include <mutex>

namespace lumerand {

inline std::recursive_mutex& client_lock() {
  static std::recursive_mutex lock;
  return lock;
}

// Holds the client lock for a scope.
using ClientLockGuard = std::lock_guard<std::recursive_mutex>;

}  // namespace lumerand
