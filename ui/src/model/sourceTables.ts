// The constant words and numbers of a source: its thirteen shapes with their
// controls and tap names, the six field motions, the nine parameters a route
// can move and the clocked note lengths. Pure data, so the patch store can
// take start values from it without reading the patch.
import type { Motion, Param, ShapeKind } from './types';

export interface Control {
  label: string;
  tip: string;
  start: number;
}

export interface ShapeEntry {
  kind: ShapeKind;
  label: string;
  tip: string;
  a: Control;
  b: Control;
  taps: readonly string[];
  spread: string | null;
}

export interface MotionEntry {
  id: Motion;
  label: string;
  tip: string;
  a: Control;
  b: Control;
  spread: string;
}

export interface ParamEntry {
  id: Param;
  label: string;
}

export interface NoteLength {
  label: string;
  beats: number;
}

export const SEPARATOR = ' · ';

export const DEFAULT_TAPS: readonly string[] = ['A', 'B', 'C', 'D'];

export const DEFAULT_SPREAD =
  'How far apart the four taps are: at 100%, a quarter cycle each (0°, 90°, 180°, 270°); at 0%, all together';

const FIELD_SPREAD =
  'How far apart in the field the four taps read: close, they move together; far, each its own way';

const PLATE_SPREAD =
  'How far out on the plate the taps sit: at 0% all in the middle, together; further out, a ripple reaches each in turn';

const c = (label: string, tip: string, start: number): Control => ({ label, tip, start });

const DRIFT_A = c('Scale', 'Low is broad and slow-moving; high is fine and busy', 0.5);
const DRIFT_B = c('Detail', 'Adds a finer layer of movement on top', 0.3);

export const SHAPES: readonly ShapeEntry[] = [
  {
    kind: 'sine',
    label: 'Sine',
    tip: 'A smooth sine',
    a: c('Lean', '50% is a plain sine; lower rises faster and falls slower, higher the other way', 0.5),
    b: c('Fold', 'Folds the peaks back down, for richer curves', 0),
    taps: DEFAULT_TAPS,
    spread: DEFAULT_SPREAD,
  },
  {
    kind: 'triangle',
    label: 'Triangle',
    tip: 'Straight up and down',
    a: c('Lean', '50% is even; toward 0% or 100% it becomes a ramp', 0.5),
    b: c('Curve', '50% is straight; lower bows the ramps quick at the ends, higher slow', 0.5),
    taps: DEFAULT_TAPS,
    spread: DEFAULT_SPREAD,
  },
  {
    kind: 'saw',
    label: 'Saw',
    tip: 'A rising ramp; set Depth below 0 to make it fall',
    a: c('Curve', '50% is straight; lower is quick at the start, higher at the end', 0.5),
    b: c('Steps', 'Off at 0%; then a staircase, from 16 steps down to 2', 0),
    taps: DEFAULT_TAPS,
    spread: DEFAULT_SPREAD,
  },
  {
    kind: 'square',
    label: 'Square',
    tip: 'High, then low',
    a: c('Width', 'How much of each cycle is high: 50% is square, less or more a pulse', 0.5),
    b: c('Soften', 'Rounds the edges, up to a fifth of a cycle', 0),
    taps: DEFAULT_TAPS,
    spread: DEFAULT_SPREAD,
  },
  {
    kind: 'sampleHold',
    label: 'Sample & hold',
    tip: 'A new random level each cycle, held',
    a: c('Chance', 'How likely it takes a new level each cycle: at 100% always, lower it sometimes holds on', 1),
    b: c('Steps', 'Off at 0%; then the levels snap to a scale, from 16 down to 2', 0),
    taps: DEFAULT_TAPS,
    spread: 'How far apart the four taps sample: at 100%, a quarter cycle each, so they change one after another',
  },
  {
    kind: 'smoothRandom',
    label: 'Smooth random',
    tip: 'A new random level each cycle, glided to',
    a: c('Chance', 'How likely it moves to a new level each cycle', 1),
    b: c('Jump', 'How far it can move: low drifts gently, 100% can leap anywhere', 1),
    taps: DEFAULT_TAPS,
    spread: 'How far apart the four taps move: at 100%, a quarter cycle each',
  },
  {
    kind: 'morph',
    label: 'Morph',
    tip: 'A ring of shapes to move round',
    a: c('Morph', 'Round the ring: sine, triangle, saw, square, steps, random steps, and back to sine', 0),
    b: c('Steps', 'How many steps the staircase and random steps have, 2 to 16', 0.5),
    taps: DEFAULT_TAPS,
    spread: DEFAULT_SPREAD,
  },
  {
    kind: 'drawn',
    label: 'Drawn',
    tip: 'A cycle you draw',
    a: c('Glide', '0% holds each point (steps), 50% joins them with straight lines, 100% with curves', 0.5),
    b: c('Steps', 'Off at 0%; then the levels snap to a scale, from 16 down to 2', 0),
    taps: DEFAULT_TAPS,
    spread: DEFAULT_SPREAD,
  },
  {
    kind: 'field',
    label: 'Field',
    tip: 'Field, read at four points: choose how it moves',
    a: DRIFT_A,
    b: DRIFT_B,
    taps: DEFAULT_TAPS,
    spread: FIELD_SPREAD,
  },
  {
    kind: 'pendulum',
    label: 'Pendulum',
    tip: 'A double pendulum: swings, then flips unpredictably',
    a: c('Energy', 'How much energy it keeps: low swings gently, high flips wildly', 0.6),
    b: c('Tilt', 'Which way gravity pulls: 50% is straight down', 0.5),
    taps: ['X', 'Y', 'Arm 1', 'Arm 2'],
    spread: null,
  },
  {
    kind: 'lorenz',
    label: 'Lorenz',
    tip: 'The Lorenz attractor: loops that switch sides at random',
    a: c('Chaos', 'Low settles into a steady spiral; higher loops and switches sides unpredictably', 0.6),
    b: c('Shape', 'Changes the shape and size of the loops', 0.5),
    taps: ['X', 'Y', 'Z', 'Speed'],
    spread: null,
  },
  {
    kind: 'wander',
    label: 'Wander',
    tip: 'Random walks that glide to a new level each cycle',
    a: c('Step', 'How far each walk moves each cycle', 0.4),
    b: c('Pull', 'How strongly the walks are drawn back toward the middle', 0.4),
    taps: DEFAULT_TAPS,
    spread: 'How independently the four walks move: at 0% together, at 100% each its own way',
  },
  {
    kind: 'cvIn',
    label: 'CV in',
    tip:
      'A voltage coming in on an audio interface input (an ES-8, ES-9...), as a source. ' +
      'Its taps: the input, inverted, rectified (always positive) and slewed',
    a: c('Slew', 'How slowly tap D follows the input: up to 2 seconds', 0.3),
    b: c('Gain', '50% passes the input as it is; lower shrinks it (to a quarter), higher boosts it (to four times)', 0.5),
    taps: ['In', 'Inv', 'Rect', 'Slew'],
    spread: null,
  },
];

export const MOTIONS: readonly MotionEntry[] = [
  {
    id: 'drift',
    label: 'Drift',
    tip: 'The field changes where it is: smooth, never repeating, never jumping',
    a: DRIFT_A,
    b: DRIFT_B,
    spread: FIELD_SPREAD,
  },
  {
    id: 'flow',
    label: 'Flow',
    tip: 'The field slides past the taps, so they move one after another',
    a: c('Scale', 'Low is broad features; high is fine and busy', 0.5),
    b: c('Direction', 'Which way it flows, all the way round: which tap it reaches first', 0),
    spread: 'How far apart the taps are: close, they move almost together; far, each follows the last a while later',
  },
  {
    id: 'spin',
    label: 'Spin',
    tip: 'The taps sit on a ring through the field that turns once a cycle: a random shape that repeats, and follows the clock',
    a: c('Bumps', 'How many rises and falls a cycle has, from about 2 to 8', 0.5),
    b: c('Change', 'How much the shape changes from one cycle to the next: at 0% it repeats exactly', 0),
    spread: 'How far apart round the ring the taps are: at 100%, a quarter turn each (like the waves); at 0%, all together',
  },
  {
    id: 'rain',
    label: 'Rain',
    tip: 'Drops land on a pond; their ripples reach each tap in turn. Speed is how fast the ripples travel',
    a: c('Ring', 'How far a ripple travels before it dies: low, each drop is a blip; high, ripples cross and pile up', 0.6),
    b: c('Drops', 'How often a drop lands', 0.4),
    spread: PLATE_SPREAD,
  },
  {
    id: 'wave',
    label: 'Wave',
    tip: 'Crests set off from one edge of the pond, cross it and bounce back',
    a: c('Ring', 'How far a wave travels before it dies: high, it crosses and comes back', 0.6),
    b: c('Direction', 'Which edge the crests start from, all the way round', 0),
    spread: PLATE_SPREAD,
  },
  {
    id: 'cells',
    label: 'Cells',
    tip: 'Drifting cells: each tap rises toward a cell\u2019s middle and dips sharply at the ridges between cells',
    a: c('Size', 'Low is many small cells (busy); high, a few big ones', 0.5),
    b: c('Drift', 'Low, the cells wander about; high, they stream past in one direction', 0.3),
    spread: 'How far apart among the cells the taps sit: close, usually in the same cell; far, each in its own',
  },
];

export const PARAMS: readonly ParamEntry[] = [
  { id: 'rate', label: 'Speed' },
  { id: 'depth', label: 'Depth' },
  { id: 'offset', label: 'Offset' },
  { id: 'phase', label: 'Phase' },
  { id: 'a', label: 'Control 1' },
  { id: 'b', label: 'Control 2' },
  { id: 'spread', label: 'Spread' },
  { id: 'smooth', label: 'Smooth' },
  { id: 'rough', label: 'Rough' },
];

// Longest first; the triplets are exact fractions.
export const NOTE_LENGTHS: readonly NoteLength[] = [
  { label: '8 bars', beats: 32 },
  { label: '4 bars', beats: 16 },
  { label: '2 bars', beats: 8 },
  { label: '1 bar', beats: 4 },
  { label: '1/2', beats: 2 },
  { label: '1/4.', beats: 1.5 },
  { label: '1/4', beats: 1 },
  { label: '1/4T', beats: 2 / 3 },
  { label: '1/8.', beats: 0.75 },
  { label: '1/8', beats: 0.5 },
  { label: '1/8T', beats: 1 / 3 },
  { label: '1/16', beats: 0.25 },
  { label: '1/16T', beats: 1 / 6 },
  { label: '1/32', beats: 0.125 },
];

// The shape entry of a kind; undefined for a kind the page does not know.
export function findShape(kind: string): ShapeEntry | undefined {
  return SHAPES.find((s) => s.kind === kind);
}

// The shape entry of a kind; sine stands in for a kind the page does not know.
export function shapeInfo(kind: string): ShapeEntry {
  return findShape(kind) ?? SHAPES[0];
}

// The motion entry of an id; an absent or unknown id means drift.
export function motionInfo(id: string | undefined | null): MotionEntry {
  return MOTIONS.find((m) => m.id === id) ?? MOTIONS[0];
}
