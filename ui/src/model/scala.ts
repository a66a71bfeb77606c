// Reads Scala tuning files (".scl") into the tuning an output's quantizer
// carries, and gives the page's own view of a tuning's degrees.

// What the file chooser for a tuning accepts: ".scl" files, and the MIME type
// by which the desktop window's chooser knows them (WebKit hands the window
// the MIME types of an accept list, not its extensions).
export const SCALA_ACCEPT = '.scl,text/x-scala-tuning';
import type { Tuning } from './types';

export const MAX_TUNING_ENTRIES = 128;

// The largest magnitude a 32-bit float holds; the engine reads cents as such.
const F32_MAX = 3.4028234663852886e38;

export type ScalaResult = { ok: true; tuning: Tuning } | { ok: false; message: string };

export const SCALA_NO_NOTES = 'This isn\u2019t a Scala file: it has no notes.';
export const SCALA_NO_COUNT = 'This isn\u2019t a Scala file: the note count is missing.';
export const SCALA_PERIOD = 'The last note (the period the scale repeats at) needs to be above the root.';
export const scalaUnreadable = (token: string) => `Couldn\u2019t read the note \u201c${token}\u201d.`;
export const scalaShort = (count: number, found: number) => `The file says ${count} notes but has ${found}.`;

const CENTS = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;
const RATIO = /^(\d+)(?:\/(\d+))?$/;

// One pitch token in cents: a value with a full stop is cents, anything else
// must be a ratio of whole numbers above 0. A pitch whose cents are not a
// finite number the engine can hold (a ratio of hundreds of digits, 1e39.)
// gives nothing: written into the patch it would refuse the whole patch.
export function scalaPitch(token: string): number | null {
  let cents: number;
  if (token.includes('.')) {
    if (!CENTS.test(token)) return null;
    cents = Number(token);
  } else {
    const ratio = RATIO.exec(token);
    if (!ratio) return null;
    const numerator = Number(ratio[1]);
    const denominator = ratio[2] === undefined ? 1 : Number(ratio[2]);
    if (!(numerator > 0) || !(denominator > 0)) return null;
    cents = 1200 * Math.log2(numerator / denominator);
  }
  return Number.isFinite(cents) && Math.abs(cents) <= F32_MAX ? cents : null;
}

// To the nearest thousandth, halves upwards; never -0.
function roundCents(cents: number): number {
  const rounded = Math.round(cents * 1000) / 1000;
  return rounded === 0 ? 0 : rounded;
}

export function parseScala(text: string, fileName = ''): ScalaResult {
  const lines = text.split(/\r?\n/).filter((line) => !line.startsWith('!'));
  if (lines.length < 2) return { ok: false, message: SCALA_NO_NOTES };

  const description = lines[0].trim();
  const digits = /^\d+/.exec(lines[1].trim());
  const count = digits ? Number(digits[0]) : NaN;
  if (!(count >= 1)) return { ok: false, message: SCALA_NO_COUNT };

  const pitches: number[] = [];
  for (let i = 2; i < lines.length && pitches.length < count; i++) {
    const token = lines[i].trim().split(/\s+/)[0];
    if (token === '') continue;
    const pitch = scalaPitch(token);
    if (pitch === null) return { ok: false, message: scalaUnreadable(token) };
    pitches.push(pitch);
  }
  if (pitches.length < count) return { ok: false, message: scalaShort(count, pitches.length) };

  // The period is checked as it will be stored: a last pitch that rounds to
  // 0 would otherwise leave a tuning without a period.
  const cents = pitches.map(roundCents);
  if (!(cents[cents.length - 1] > 0)) return { ok: false, message: SCALA_PERIOD };
  const kept =
    cents.length > MAX_TUNING_ENTRIES
      ? [...cents.slice(0, MAX_TUNING_ENTRIES - 1), cents[cents.length - 1]]
      : cents;

  const name = description || fileName.replace(/\.scl$/i, '') || 'Scala tuning';
  return { ok: true, tuning: { name, cents: kept } };
}

export interface Degrees {
  notes: number[]; // volts above the root, ascending, starting with 0
  period: number; // volts
}

// The distinct degrees of a tuning inside its period, or null when the
// tuning has no period above 0.
export function tuningDegrees(tuning: Tuning): Degrees | null {
  const cents = tuning.cents;
  const last = cents[cents.length - 1];
  if (!(last > 0)) return null;
  const period = last / 1200;
  const inside = new Set<number>();
  for (const c of cents.slice(0, MAX_TUNING_ENTRIES)) {
    const v = c / 1200;
    if (v > 0 && v < period) inside.add(v);
  }
  return { notes: [0, ...[...inside].sort((x, y) => x - y)], period };
}
