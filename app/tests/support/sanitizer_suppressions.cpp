// Sanitizer suppressions built into the test binary, each for a fault or a
// blind spot of an outside library that is not built with the sanitizers.

// RtMidi's JACK back-end hands outgoing messages to the JACK process thread
// through libjack's lock-free ring buffer. libjack is not built with the
// thread sanitizer, so its memory barriers are invisible and the ring buffer's
// copies are reported as races. Only reports with a ring-buffer function of
// libjack in a stack are suppressed; every other access is still checked.
//
// Audio passes between two JACK clients of the same process (the program's
// RtAudio stream and the tests' JackAudioPeer) through the port buffers in
// JACK's shared memory; libjack orders the two process threads by waking one
// after the other, which the sanitizer does not see. The peer's process
// function touches nothing else that is shared but atomics, so reports with
// it in a stack are suppressed; the program's own callbacks are still checked
// against every other thread. The same holds for MIDI between the tests'
// JackPeer and the program's own JACK MIDI input.
extern "C" const char* __tsan_default_suppressions() {
  return "race:jack_ringbuffer_write\n"
         "race:jack_ringbuffer_read\n"
         "race:jack_ringbuffer_peek\n"
         "race:lumerand::test::JackAudioPeer::process\n"
         "race:lumerand::test::JackPeer::process\n"
         // RtAudio's JACK back-end closes a stream whose server went away on
         // a thread that it starts and never joins.
         "thread:librtaudio.so\n";
}

// An RtMidi JACK output whose client could not reach the server makes a new
// ring buffer each time it tries again, losing the previous one; the MIDI
// layer tries again once to learn that the client failed. This loses a few
// kilobytes per failed attempt, only when no JACK server runs.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:jack_ringbuffer_create\n";
}
