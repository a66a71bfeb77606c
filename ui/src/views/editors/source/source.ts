// The source editor's rules as plain functions: the range controls'
// conversions and value texts, adding a route from a parameter's route
// button, switching between free and clocked rates, painting the drawn
// table, and the table of the editor's slider rows.
import type { Param, Patch, Route, Source } from '../../../model/types';
import type { ShapeEntry } from '../../../model/sourceTables';
import { NOTE_LENGTHS, nearestLength } from '../../../model/vocabulary';
import { fixedText } from '../../../model/rounding';

const LN_4000 = Math.log(4000);

// Three significant digits.
export function threeDigits(x: number): number {
  return x === 0 ? 0 : Number(x.toPrecision(3));
}

// Speed position (0 to 1, logarithmic) and hertz.
export function speedHz(p: number): number {
  return threeDigits(0.01 * 4000 ** p);
}
export function speedPosition(hz: number): number {
  return Math.log(Math.max(0.01, hz) / 0.01) / LN_4000;
}

// Smooth position (0 to 1, square law) and seconds.
export function smoothSeconds(p: number): number {
  return Math.round(2 * p * p * 1000) / 1000;
}
export function smoothPosition(seconds: number): number {
  return Math.sqrt(Math.max(0, seconds) / 2);
}


export const percentText = (v: number): string => `${Math.floor(v * 100 + 0.5)}%`;
export const speedText = (hz: number): string => `${fixedText(hz, hz < 1 ? 2 : 1)} Hz`;
export const lengthText = (position: number): string => NOTE_LENGTHS[position]?.label ?? '';
export const phaseText = (phase: number): string => `${Math.floor(phase * 360 + 0.5)}°`;
export function smoothText(seconds: number): string {
  return seconds < 1 ? `${Math.floor(seconds * 1000 + 0.5)} ms` : `${fixedText(seconds, 2)} s`;
}
export const cvInputText = (sample: number | undefined): string => `${fixedText((sample ?? 0) * 10, 2)} V`;

// The source a route button takes its tap from: the first enabled source
// other than s, else the one after s.
export function routeButtonSource(patch: Patch, s: number): number {
  const other = patch.sources.findIndex((src, i) => i !== s && src.enabled !== false);
  return other >= 0 ? other : (s + 1) % 16;
}

// A route button's click: a quarter of tap A of that source into parameter p
// of source s. The caller commits.
export function addParamRoute(patch: Patch, s: number, p: Param): void {
  const from = routeButtonSource(patch, s);
  patch.routes.push({ from, tap: 0, to: 'source', index: s, param: p, amount: 0.25 } as Route);
}

// Switches the rate of source s to free or clocked at the patch's tempo,
// keeping the cycle's length as near as the lengths allow.
export function switchRateMode(patch: Patch, s: number, mode: 'free' | 'sync'): void {
  const source = patch.sources[s];
  const rate = source.rate;
  const beatsPerSecond = patch.tempo / 60;
  if (mode === rate.mode) return;
  if (rate.mode === 'free') {
    const beats = beatsPerSecond / rate.hz;
    source.rate = { mode: 'sync', beats: NOTE_LENGTHS[nearestLength(beats)].beats };
  } else {
    source.rate = { mode: 'free', hz: beatsPerSecond / rate.beats };
  }
}

// The short verb sentence of a route button (without " with another source").
const ROUTE_NOUNS: Partial<Record<Param, string>> = {
  spread: 'spread',
  rate: 'speed',
  phase: 'phase',
  depth: 'depth',
  offset: 'offset',
  smooth: 'smoothing',
  rough: 'roughness',
};
export function routeButtonLabel(param: Param, controlLabel: string): string {
  return `Modulate ${ROUTE_NOUNS[param] ?? controlLabel.toLowerCase()}`;
}

export interface PadPoint {
  i: number;
  v: number;
}

// The table entry and value under a pointer on the pad.
export function padPoint(x: number, y: number, box: { left: number; top: number; width: number; height: number }, n: number): PadPoint {
  const i = Math.min(n - 1, Math.max(0, Math.floor(((x - box.left) / box.width) * n + 0.5)));
  const v = Math.min(1, Math.max(-1, 1 - ((y - box.top) / box.height) * 2));
  return { i, v };
}

// Paints q into the table on a straight line from p, writing only the points
// on that line, so a stroke through the patch store changes those alone.
export function paintTable(table: number[], p: PadPoint | null, q: PadPoint): void {
  const from = p ?? q;
  const lo = Math.min(from.i, q.i);
  const hi = Math.max(from.i, q.i);
  for (let k = lo; k <= hi; k++) {
    table[k] = from.i === q.i ? q.v : from.v + ((q.v - from.v) * (k - from.i)) / (q.i - from.i);
  }
}

// The slider rows that move one number of a source: the shape's two controls
// and spread, the phase, smooth and rough. Each row gives its label and
// explanation, where its slider stands for a source, its value text, what a
// move sets, and the value a double tap resets to.
export type SliderParam = 'a' | 'b' | 'spread' | 'phase' | 'smooth' | 'rough';

export interface SliderRow {
  param: SliderParam;
  label: string;
  tip?: string;
  position: (source: Source) => number;
  text: (source: Source) => string;
  move: (source: Source, position: number) => void;
  start: number;
}

// A row whose slider stands at the value itself, shown as a percentage.
function percentRow(param: SliderParam, label: string, tip: string, start: number): SliderRow {
  return { param, label, tip, start, position: (s) => s[param], text: (s) => percentText(s[param]), move: (s, p) => (s[param] = p) };
}

// The rows for `params` of a source of the given shape, in that order; a
// shape without a spread has no spread row.
export function sliderRows(shape: ShapeEntry, params: readonly SliderParam[]): SliderRow[] {
  const rows: Record<SliderParam, SliderRow | null> = {
    a: percentRow('a', shape.a.label, `${shape.a.tip}.`, shape.a.start),
    b: percentRow('b', shape.b.label, `${shape.b.tip}.`, shape.b.start),
    spread: shape.spread ? percentRow('spread', 'Spread', `${shape.spread}.`, 1) : null,
    phase: { param: 'phase', label: 'Phase', start: 0, position: (s) => s.phase, text: (s) => phaseText(s.phase), move: (s, p) => (s.phase = p) },
    smooth: {
      param: 'smooth',
      label: 'Smooth',
      tip: 'Glides over steps and corners.',
      start: 0,
      position: (s) => smoothPosition(s.smooth),
      text: (s) => smoothText(s.smooth),
      move: (s, p) => (s.smooth = smoothSeconds(p)),
    },
    rough: percentRow('rough', 'Rough', 'A slow wander in level and speed, so it never repeats exactly.', 0),
  };
  return params.flatMap((param) => rows[param] ?? []);
}
