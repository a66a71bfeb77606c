// MIDI port lists and choices.
#include "midi/commands.hpp"

#include <utility>
#include <vector>

#include "json/writer.hpp"
#include "midi/input.hpp"
#include "platform/midi.hpp"
#include "shared.hpp"

namespace lumerand {

namespace {

Result<std::string> labelled_list(const Result<std::vector<std::string>>& names) {
  if (!names) return Error{names.error()};
  json::Writer out;
  out.begin_array();
  out.string(kVirtualPortLabel);
  for (const std::string& name : names.value()) out.string(name);
  out.end_array();
  return out.take();
}

}  // namespace

Result<std::string> midi_outputs() { return labelled_list(destination_names()); }
Result<std::string> midi_inputs() { return labelled_list(source_names()); }

Result<std::string> midi_choose(Shared& shared, std::optional<std::string_view> name) {
  wait_for_default_midi(shared);
  std::optional<MidiOutput> chosen;
  if (name) {
    Result<MidiOutLink> link = connect(*name);
    if (!link) return Error{link.error()};
    chosen = MidiOutput{std::string(*name), std::move(link).value()};
  }
  // The new output is open before the old one closes. The resend mailbox is
  // set as soon as the new output is stored, so the current values reach it
  // at once; the old one is closed last, outside the lock (closing a JACK port
  // waits for a process cycle to end).
  std::optional<MidiOutput> replaced = std::move(chosen);
  std::swap(*shared.midi_out.lock(), replaced);
  shared.resend.store(true, std::memory_order_release);
  shared.midi_changes.fetch_add(1, std::memory_order_acq_rel);
  replaced.reset();
  return std::string("null");
}

Result<std::string> midi_choose_input(const std::shared_ptr<Shared>& shared, std::optional<std::string_view> name) {
  wait_for_default_midi(*shared);
  shared->midi_in.put(std::nullopt);
  // A new MIDI input starts the MIDI clock over, but a CV clock's follower
  // is left as it is: MIDI does not reach it, and a plain 24-ppqn follower in
  // its place would count the CV clock's pulses at the wrong rate (a 4-ppqn
  // clock six times too slow). Told apart under the follower's lock by its
  // free-running flag, which only a CV clock's follower has and which is in
  // place before the CV clock is marked active. The new follower is made, and
  // the old one freed, outside the lock.
  ClockFollower fresh = ClockFollower::make(24, false);
  {
    auto follower = shared->clock_follower.lock();
    if (!follower->free_running) std::swap(*follower, fresh);
  }
  // Counted once the input has changed, whether it opens again or not.
  struct Counted {
    Shared& shared;
    ~Counted() { shared.midi_changes.fetch_add(1, std::memory_order_acq_rel); }
  } counted{*shared};
  if (!name) return std::string("null");

  // A failure is kept too, as the reason the chosen input is not open: the
  // choice and what went wrong stay in sight, and choosing it again asks for
  // it again.
  Result<MidiInLink> link = listen(*name, midi_receiver(shared));
  std::optional<Error> refused = link ? std::nullopt : std::optional(Error{link.error()});
  shared->midi_in.put(MidiInput{std::string(*name), std::move(link)});
  if (refused) return *refused;
  return std::string("null");
}

}  // namespace lumerand
