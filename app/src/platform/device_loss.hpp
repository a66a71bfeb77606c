// Device losses as the platform layers learn of them, on threads of their
// own: libjack's shutdown callback when the JACK server goes away, RtAudio's
// error callback when a stream's device is unplugged. Each report is counted
// and wakes every listener, so that a thread waiting for its settings (the
// interface thread) looks at its streams at once instead of polling them, and
// the page's live readout can tell that something changed.
//
//   device_loss::Listener listener(receiver.waker());  // for its lifetime
//   device_loss::report();   // from the back-end's thread
//   device_loss::count();    // reports so far in this process
//
// report() takes a short lock of its own (never one of Shared's) to reach the
// listeners; a listener's function must be as short and must not report.
#pragma once

#include <cstdint>
#include <functional>

namespace lumerand::device_loss {

// The losses reported so far in this process.
uint64_t count();

// Counts one loss, then calls every listener's function.
void report();

// Calls its function at every report for as long as it lives; once its
// destructor has returned, the function is never called again.
class Listener {
 public:
  explicit Listener(std::function<void()> on_loss);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

 private:
  std::function<void()> on_loss_;
};

}  // namespace lumerand::device_loss
