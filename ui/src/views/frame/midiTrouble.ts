// What the bottom bar says when MIDI does not work: every sentence the
// program gave, whole, for the title, and a short form that fits the bar
// beside the port choices: why (what stopped or is missing) and what it took
// ("JACK stopped: MIDI out and clock in lost").

export interface MidiState {
  chosen: string | null;
  input: string | null;
  // Why listing the ports failed ('' while they are listed).
  error?: string;
  // Why the chosen output or input does not work, null while it does.
  outputError?: string | null;
  inputError?: string | null;
  // Why the newest choice of each was refused, null once one is taken.
  outputRefused?: string | null;
  inputRefused?: string | null;
}

export interface MidiTrouble {
  short: string;
  whole: string[];
}

const NO_MIDI = 'MIDI support could not be initialized';
const LOST = /^The JACK server stopped, so \u201c.*\u201d is no longer connected$/s;
const NOT_CONNECTED = " isn't connected";

// A few words for the cause a sentence of the program gives; a sentence it
// does not know (a browser's) stands as it is.
export function shortCause(text: string): string {
  if (LOST.test(text)) return 'JACK stopped';
  if (text.startsWith(NO_MIDI)) {
    const noJack = text.includes('no JACK server is running');
    const noAlsa = text.includes('no ALSA sequencer') || text.includes('there is none');
    const alsaShut = text.includes('could not be opened');
    if (noJack && noAlsa) return 'No ALSA sequencer or JACK server';
    if (noJack && alsaShut) return 'No JACK server, ALSA sequencer shut';
    if (noJack) return 'No JACK server';
    if (noAlsa) return 'No ALSA sequencer';
    if (alsaShut) return 'ALSA sequencer shut';
    return 'No MIDI';
  }
  if (text.endsWith(NOT_CONNECTED)) return 'Port not found';
  return text;
}

// A cause after a colon: "no JACK server", "port not found".
const inSentence = (cause: string) => cause.replace(/^(No|Port) /, (word) => word.toLowerCase());

// "No MIDI: no JACK server", or "No MIDI" when the program said no more.
const noMidi = (cause: string) => (cause === 'No MIDI' ? cause : `No MIDI: ${inSentence(cause)}`);

const unique = (texts: (string | null | undefined)[]) => [...new Set(texts.filter((text): text is string => !!text))];

export function midiTrouble(midi: MidiState): MidiTrouble | null {
  const ports = [
    { what: 'MIDI out', name: midi.chosen, error: midi.outputError, refused: midi.outputRefused },
    { what: 'clock in', name: midi.input, error: midi.inputError, refused: midi.inputRefused },
  ];
  // The output and the clock input on one port lost together give one
  // sentence, not the same twice.
  const whole = unique([midi.error, ...ports.flatMap((port) => [port.error, port.refused])]);
  if (whole.length === 0) return null;

  const parts: string[] = [];
  const down = ports.filter((port) => port.name !== null && !!port.error);
  if (down.length > 0) {
    // A refused try to open them again is the newest word, told as what
    // happened then: it stays true once the cause has gone. The ports it
    // was for are Reconnect's, which names them.
    const refusal = down.map((port) => port.refused).find((text) => !!text);
    if (refusal) {
      parts.push(`Reconnect failed: ${inSentence(shortCause(refusal))}`);
    } else {
      const causes = unique(down.map((port) => shortCause(port.error!))).join(', ');
      parts.push(`${causes}: ${down.map((port) => port.what).join(' and ')} lost`);
    }
  }
  // A refused choice that left a working port in use.
  for (const port of ports) {
    if (port.refused && !down.includes(port)) parts.push(`${port.what} not changed: ${inSentence(shortCause(port.refused))}`);
  }
  // Otherwise the ports could not be listed.
  if (parts.length === 0) parts.push(whole[0].startsWith(NO_MIDI) ? noMidi(shortCause(whole[0])) : whole[0]);
  return { short: unique(parts).join(' \u00b7 '), whole };
}
