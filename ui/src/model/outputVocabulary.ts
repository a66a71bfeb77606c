// The short fixed menus of an output's settings (voltage and note ranges,
// clock rates, scales, hold lengths, gate levels, resolutions) and the display
// computations that show an output value as a note, volts or scale degree.
// The quantizer here only mirrors the engine's for display.
import { tuningDegrees, type Degrees } from './scala';
import type { Quantize, Scale } from './types';

export interface RangeEntry {
  label: string;
  volts: readonly [number, number];
}

export const CV_RANGES: readonly RangeEntry[] = [
  { label: '±5 V', volts: [-5, 5] },
  { label: '±10 V', volts: [-10, 10] },
  { label: '0 to 5 V', volts: [0, 5] },
  { label: '0 to 8 V', volts: [0, 8] },
  { label: '0 to 10 V', volts: [0, 10] },
  { label: '±2.5 V', volts: [-2.5, 2.5] },
];

// For note outputs: octaves relative to C4 (0 V).
export const NOTE_RANGES: readonly RangeEntry[] = [
  { label: 'C4 to C5 (1 octave)', volts: [0, 1] },
  { label: 'C3 to C5 (2 octaves)', volts: [-1, 1] },
  { label: 'C2 to C6 (4 octaves)', volts: [-2, 2] },
  { label: 'C1 to C7 (6 octaves)', volts: [-3, 3] },
];

export const CLOCK_RATES: readonly { label: string; ppqn: number }[] = [
  { label: '24 ppqn', ppqn: 24 },
  { label: '48 ppqn', ppqn: 48 },
  { label: '4 ppqn (sixteenths)', ppqn: 4 },
  { label: '2 ppqn (eighths)', ppqn: 2 },
  { label: '1 ppqn (quarters)', ppqn: 1 },
  { label: 'Half notes', ppqn: 0.5 },
  { label: 'Bars (4/4)', ppqn: 0.25 },
];

// The ppqn a new clock signal starts at.
export const DEFAULT_PPQN = 24;

export const SCALE_STEPS: Readonly<Record<Scale, readonly number[]>> = {
  chromatic: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11],
  major: [0, 2, 4, 5, 7, 9, 11],
  minor: [0, 2, 3, 5, 7, 8, 10],
  harmonicMinor: [0, 2, 3, 5, 7, 8, 11],
  dorian: [0, 2, 3, 5, 7, 9, 10],
  phrygian: [0, 1, 3, 5, 7, 8, 10],
  lydian: [0, 2, 4, 6, 7, 9, 11],
  mixolydian: [0, 2, 4, 5, 7, 9, 10],
  pentatonicMajor: [0, 2, 4, 7, 9],
  pentatonicMinor: [0, 3, 5, 7, 10],
  blues: [0, 3, 5, 6, 7, 10],
  wholeTone: [0, 2, 4, 6, 8, 10],
  // The loaded tuning's steps; chromatic while none is loaded.
  scala: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11],
};

// The named scales of the scale menu; "scala" has its own entry there.
export const SCALES: readonly { scale: Scale; label: string; steps: readonly number[] }[] = (
  [
    ['chromatic', 'Chromatic'],
    ['major', 'Major'],
    ['minor', 'Minor'],
    ['harmonicMinor', 'Harmonic minor'],
    ['dorian', 'Dorian'],
    ['phrygian', 'Phrygian'],
    ['lydian', 'Lydian'],
    ['mixolydian', 'Mixolydian'],
    ['pentatonicMajor', 'Pentatonic major'],
    ['pentatonicMinor', 'Pentatonic minor'],
    ['blues', 'Blues'],
    ['wholeTone', 'Whole tone'],
  ] as const
).map(([scale, label]) => ({ scale, label, steps: SCALE_STEPS[scale] }));

// Pitch classes 0 (C) to 11; also the root choices.
export const NOTE_NAMES: readonly string[] = ['C', 'C♯', 'D', 'E♭', 'E', 'F', 'F♯', 'G', 'A♭', 'A', 'B♭', 'B'];

// Menu entries are "Every " + label, after "Continuous" (no hold).
export const HOLD_LENGTHS: readonly { label: string; beats: number }[] = [
  { label: '1/32', beats: 0.125 },
  { label: '1/16', beats: 0.25 },
  { label: '1/8 triplet', beats: 1 / 3 },
  { label: '1/8', beats: 0.5 },
  { label: '1/4', beats: 1 },
  { label: '1/2', beats: 2 },
  { label: '1 bar', beats: 4 },
  { label: '2 bars', beats: 8 },
];

export const CONTINUOUS = 'Continuous';

export function holdText(hold: number | null | undefined): string {
  if (hold === null || hold === undefined) return CONTINUOUS;
  const entry = HOLD_LENGTHS.find((h) => h.beats === hold);
  return entry ? 'Every ' + entry.label : 'Every ' + hold + ' beats';
}

export const GATE_LEVELS: readonly number[] = [5, 8, 10];
export const DEFAULT_GATE_VOLTS = 5;

export function gateLevelText(volts: number): string {
  return volts + ' V';
}

export const RESOLUTIONS: readonly number[] = [0, 8, 6, 4, 3, 2];

// "Full", "8-bit (256 levels)"
export function resolutionText(bits: number): string {
  return bits === 0 ? 'Full' : `${bits}-bit (${2 ** bits} levels)`;
}

const CHROMATIC_DEGREES: Degrees = { notes: SCALE_STEPS.chromatic.map((s) => s / 12), period: 1 };

// The degrees (volts above the root) and period of a quantizer's scale.
export function scaleDegrees(quantize: Quantize): Degrees {
  if (quantize.scale === 'scala' && quantize.tuning) {
    const degrees = tuningDegrees(quantize.tuning);
    if (degrees) return degrees;
  }
  const steps = SCALE_STEPS[quantize.scale];
  return steps ? { notes: steps.map((s) => s / 12), period: 1 } : CHROMATIC_DEGREES;
}

// The value snapped to the nearest degree; the next period's root wins ties
// against the top degree, and earlier degrees win ties among themselves.
export function nearestDegree(v: number, root: number, degrees: readonly number[], period: number): number {
  if (degrees.length === 0 || !(period > 0)) return v;
  const i = v - root;
  const octave = Math.floor(i / period);
  const position = i - octave * period;
  let candidate = period;
  let distance = Math.abs(period - position);
  for (const degree of degrees) {
    const d = Math.abs(degree - position);
    if (d < distance) {
      candidate = degree;
      distance = d;
    }
  }
  return root + octave * period + candidate;
}

export function quantizeVolts(v: number, quantize: Quantize | null | undefined): number {
  if (!quantize) return v;
  const { notes, period } = scaleDegrees(quantize);
  return nearestDegree(v, (quantize.root ?? 0) / 12, notes, period);
}

// "3 of 7": the 1-based degree nearest to the value, for tunings without
// note names.
export function degreeText(v: number, quantize: Quantize): string {
  const { notes, period } = scaleDegrees(quantize);
  const raw = (v - (quantize.root ?? 0) / 12) % period;
  const i = raw < 0 ? raw + period : raw;
  let index = 0;
  let distance = Infinity;
  notes.forEach((degree, k) => {
    const d = Math.abs(degree - i);
    if (d < distance) {
      index = k;
      distance = d;
    }
  });
  if (Math.abs(period - i) < distance) index = 0;
  return `${index + 1} of ${notes.length}`;
}

// The MIDI note of a value at 1 V per octave (0 V is C4), held to 0..127.
export function noteNumber(v: number): number {
  const n = Math.round(60 + 12 * v);
  if (Number.isNaN(n)) return 60;
  return Math.min(127, Math.max(0, n));
}

// "C4", "A♭3", "C-1"
export function noteName(v: number): string {
  const n = noteNumber(v);
  return NOTE_NAMES[n % 12] + String(Math.floor(n / 12) - 1);
}

export function pitchClassName(v: number): string {
  const k = Math.round(12 * v);
  if (!Number.isFinite(k)) return NOTE_NAMES[0];
  return NOTE_NAMES[((k % 12) + 12) % 12];
}
