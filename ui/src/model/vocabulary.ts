// The words of a source as every view shows them: the shape, motion,
// parameter and note-length tables, the small shape pictures, and the lookups
// that name a source, its taps and its parameters from the patch being edited.
import { patchStore } from './patch.svelte';
import {
  DEFAULT_SPREAD,
  DEFAULT_TAPS,
  MOTIONS,
  NOTE_LENGTHS,
  PARAMS,
  SEPARATOR,
  SHAPES,
  findShape,
  motionInfo,
  shapeInfo,
  type Control,
  type MotionEntry,
  type NoteLength,
  type ParamEntry,
  type ShapeEntry,
} from './sourceTables';
import type { Param, ShapeKind, Source } from './types';

export { DEFAULT_SPREAD, DEFAULT_TAPS, MOTIONS, NOTE_LENGTHS, PARAMS, SEPARATOR, SHAPES, findShape, motionInfo, shapeInfo };
export type { Control, MotionEntry, NoteLength, ParamEntry, ShapeEntry };

// A source is named by its index in the patch being edited; a source record
// may be given instead (the editors' previews, tests).
export type SourceRef = number | Source;

function sourceOf(ref: SourceRef): Source | undefined {
  return typeof ref === 'number' ? patchStore.sources[ref] : ref;
}

function indexOf(ref: SourceRef): number {
  return typeof ref === 'number' ? ref : Math.max(0, patchStore.sources.indexOf(ref));
}

// The entry that describes a source: a field source shows its motion's
// controls and Spread sentence under the field's own label, tip and taps.
export function sourceShape(ref: SourceRef): ShapeEntry {
  const source = sourceOf(ref);
  const shape = shapeInfo(source?.shape?.kind ?? 'sine');
  if (shape.kind !== 'field') return shape;
  const motion = motionInfo(source?.shape.motion);
  return { ...shape, a: motion.a, b: motion.b, spread: motion.spread };
}

export function shapeTitle(ref: SourceRef): string {
  const source = sourceOf(ref);
  const shape = shapeInfo(source?.shape?.kind ?? 'sine');
  if (shape.kind !== 'field') return shape.label;
  return shape.label + SEPARATOR + motionInfo(source?.shape.motion).label;
}

// "3 · Saw"
export function sourceTitle(ref: SourceRef): string {
  return String(indexOf(ref) + 1) + SEPARATOR + shapeTitle(ref);
}

export function tapName(ref: SourceRef, tap: number): string {
  return sourceShape(ref).taps[tap] ?? String(tap + 1);
}

// "4 · Pendulum · Arm 1"
export function tapTitle(ref: SourceRef, tap: number): string {
  return sourceTitle(ref) + SEPARATOR + tapName(ref, tap);
}

export function paramLabel(ref: SourceRef, param: Param): string {
  if (param === 'a' || param === 'b') return sourceShape(ref)[param].label;
  return PARAMS.find((p) => p.id === param)?.label ?? param;
}

// Spread means nothing to the shapes without a Spread sentence.
export function paramApplies(ref: SourceRef, param: Param): boolean {
  return !(param === 'spread' && sourceShape(ref).spread === null);
}

// The index of the note length nearest to `beats`, compared by ratio; on a
// tie the longer (earlier) length wins.
export function nearestLength(beats: number): number {
  let best = 0;
  let bestDistance = Infinity;
  NOTE_LENGTHS.forEach((length, i) => {
    const distance = Math.abs(Math.log(length.beats / beats));
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  });
  return best;
}

// "0.25 Hz", "2.0 Hz", or the nearest note length of a clocked rate.
export function rateText(ref: SourceRef): string {
  const rate = sourceOf(ref)?.rate;
  if (!rate) return '';
  if (rate.mode === 'sync') return NOTE_LENGTHS[nearestLength(rate.beats)].label;
  const hz = rate.hz;
  return (Math.abs(hz) < 1 ? hz.toFixed(2) : hz.toFixed(1)) + ' Hz';
}

// Small line drawings of the shapes: points (u, v), u across the cycle from
// 0 to 1, v from -1 to 1 upwards.
export type Picture = ReadonlyArray<readonly [number, number]>;

function sampled(f: (u: number) => number): Picture {
  return Array.from({ length: 25 }, (_, k) => [k / 24, f(k / 24)] as const);
}

const TAU = 2 * Math.PI;

export const SHAPE_PICTURES: Readonly<Record<ShapeKind, Picture>> = {
  sine: sampled((u) => Math.sin(TAU * u)),
  triangle: [[0, 0], [0.25, 1], [0.75, -1], [1, 0]],
  saw: [[0, 0], [0.5, 1], [0.5, -1], [1, 0]],
  square: [[0, 0], [0, 1], [0.5, 1], [0.5, -1], [1, -1], [1, 0]],
  sampleHold: [[0, 0.3], [0.25, 0.3], [0.25, -0.7], [0.5, -0.7], [0.5, 0.9], [0.75, 0.9], [0.75, -0.2], [1, -0.2]],
  smoothRandom: sampled((u) => 0.6 * Math.sin(TAU * 1.3 * u + 0.5) + 0.35 * Math.sin(TAU * 3.1 * u)),
  morph: sampled((u) => (u < 0.5 ? Math.sin(2 * TAU * u) : u < 0.75 ? 1 : -1)),
  drawn: [[0, -0.2], [0.15, 0.7], [0.3, 0.4], [0.45, 0.9], [0.6, -0.6], [0.8, -0.3], [1, -0.2]],
  field: sampled((u) => 0.55 * Math.sin(TAU * 1.2 * u + 1) + 0.3 * Math.sin(TAU * 2.9 * u + 2)),
  pendulum: sampled((u) => Math.sin(TAU * u * (1 + 2 * u)) * (0.4 + 0.6 * u)),
  lorenz: sampled((u) => (u < 0.55 ? 0.35 * Math.sin(4 * TAU * u) + 0.5 : -0.5 + 0.35 * Math.sin(6 * TAU * u))),
  wander: [[0, 0], [0.2, 0.4], [0.35, 0.3], [0.55, -0.5], [0.7, -0.35], [0.85, 0.6], [1, 0.5]],
  cvIn: [[0, -0.6], [0.3, -0.6], [0.3, 0.7], [0.55, 0.45], [0.75, 0.55], [1, 0.5]],
};

// The path of a picture in a 16 by 16 view box.
export function shapePath(kind: ShapeKind): string {
  const points = SHAPE_PICTURES[kind] ?? SHAPE_PICTURES.sine;
  return points
    .map(([u, v], i) => {
      const x = 1.5 + 13 * u;
      const y = 8 - 5.5 * Math.min(1, Math.max(-1, v));
      return (i === 0 ? 'M' : 'L') + x.toFixed(2) + ' ' + y.toFixed(2);
    })
    .join(' ');
}

// The picture of a shape as SVG markup, `size` pixels square.
export function shapeIcon(kind: ShapeKind, size = 16): string {
  return (
    `<svg width="${size}" height="${size}" viewBox="0 0 16 16" aria-hidden="true">` +
    `<path d="${shapePath(kind)}" fill="none" stroke="currentColor" stroke-width="1.6" ` +
    `stroke-linejoin="round" stroke-linecap="round"/></svg>`
  );
}
