// The bottom bar's word on MIDI that does not work: the short form says why
// and what it took, the whole sentences go to the title.
import { describe, expect, it } from 'vitest';
import { midiTrouble, type MidiState } from './midiTrouble';

const lost = (name: string) => `The JACK server stopped, so \u201c${name}\u201d is no longer connected`;
const then = ', then press the refresh button beside \u201cSend to\u201d to list the MIDI ports again.';
const NO_JACK = `MIDI support could not be initialized: MIDI goes through JACK (LUMERAND_MIDI_API=jack) and no JACK server is running. Start one${then}`;
const NO_EITHER = `MIDI support could not be initialized: there is no ALSA sequencer (/dev/snd/seq is missing) and no JACK server is running. Start a JACK server or load the ALSA sequencer (sudo modprobe snd-seq)${then}`;
const NO_ALSA = `MIDI support could not be initialized: MIDI goes through the ALSA sequencer and there is none (/dev/snd/seq is missing). Load it (sudo modprobe snd-seq)${then}`;
const ALSA_SHUT = `MIDI support could not be initialized: the ALSA sequencer (/dev/snd/seq) could not be opened and no JACK server is running. Start a JACK server or make sure you may open /dev/snd/seq${then}`;

const ports: MidiState = { chosen: 'Synth', input: 'Keys' };

describe('midiTrouble', () => {
  it('says nothing while MIDI works', () => {
    expect(midiTrouble({ ...ports, error: '', outputError: null, inputError: null })).toBeNull();
  });

  it.each([
    { case: 'the server stopped', midi: { outputError: lost('Synth'), inputError: lost('Keys') }, short: 'JACK stopped: MIDI out and clock in lost' },
    { case: 'the clock input lost alone', midi: { inputError: lost('Keys') }, short: 'JACK stopped: clock in lost' },
    {
      case: 'Reconnect while the server is down',
      midi: { outputError: lost('Synth'), inputError: NO_JACK, outputRefused: NO_JACK, inputRefused: NO_JACK },
      short: 'Reconnect failed: no JACK server',
    },
    {
      case: 'Reconnect after the server, not the port, came back',
      midi: { outputError: lost('Synth'), outputRefused: "Synth isn't connected" },
      short: 'Reconnect failed: port not found',
    },
    { case: 'a refused choice while the output works', midi: { outputRefused: "Other isn't connected" }, short: 'MIDI out not changed: port not found' },
    { case: 'no MIDI at all', midi: { error: NO_EITHER }, short: 'No MIDI: no ALSA sequencer or JACK server' },
    { case: 'JACK chosen, no server', midi: { error: NO_JACK }, short: 'No MIDI: no JACK server' },
    { case: 'ALSA chosen, no sequencer', midi: { error: NO_ALSA }, short: 'No MIDI: no ALSA sequencer' },
    { case: 'a sequencer closed to the user', midi: { error: ALSA_SHUT }, short: 'No MIDI: no JACK server, ALSA sequencer shut' },
    { case: 'the bare client error', midi: { error: 'MIDI support could not be initialized' }, short: 'No MIDI' },
    { case: "a browser's own words", midi: { error: 'Waiting for permission to use MIDI\u2026' }, short: 'Waiting for permission to use MIDI\u2026' },
  ])('$case: "$short"', ({ midi, short }) => {
    const trouble = midiTrouble({ ...ports, ...midi });
    expect(trouble?.short).toBe(short);
    // Every sentence the program gave is in the whole, each once.
    const given = Object.values(midi).filter((text): text is string => !!text);
    expect(trouble?.whole).toEqual([...new Set(given)]);
  });
});
