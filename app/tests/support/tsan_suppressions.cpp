// Thread-sanitizer suppressions built into the test binary.
//
// RtMidi's JACK back-end hands outgoing messages to the JACK process thread
// through libjack's lock-free ring buffer. libjack is not built with the
// sanitizer, so its memory barriers are invisible and the sanitizer reports
// the ring buffer's copies as races. Only reports with a ring-buffer function
// of libjack in a stack are suppressed; every other access of the program's
// own code is still checked.
extern "C" const char* __tsan_default_suppressions() {
  return "race:jack_ringbuffer_write\n"
         "race:jack_ringbuffer_read\n"
         "race:jack_ringbuffer_peek\n";
}
