// The patch as the page holds and writes it: the records of the patch JSON
// that the engine reads, with every field the page itself fills in.

export type ShapeKind =
  | 'sine'
  | 'triangle'
  | 'saw'
  | 'square'
  | 'sampleHold'
  | 'smoothRandom'
  | 'morph'
  | 'drawn'
  | 'field'
  | 'pendulum'
  | 'lorenz'
  | 'wander'
  | 'cvIn';

export type Motion = 'drift' | 'flow' | 'spin' | 'rain' | 'wave' | 'cells';

export type Param = 'rate' | 'depth' | 'offset' | 'phase' | 'a' | 'b' | 'spread' | 'smooth' | 'rough';

export interface Shape {
  kind: ShapeKind;
  table?: number[]; // drawn
  motion?: Motion; // field; absent means drift
  channel?: number; // cvIn
}

export type Rate = { mode: 'free'; hz: number } | { mode: 'sync'; beats: number };

export interface Source {
  enabled: boolean;
  shape: Shape;
  rate: Rate;
  phase: number;
  a: number;
  b: number;
  spread: number;
  depth: number;
  offset: number;
  unipolar: boolean;
  smooth: number;
  rough: number;
  bits: number;
}

export type Route =
  | { from: number; tap: number; to: 'output'; index: number; amount: number }
  | { from: number; tap: number; to: 'source'; index: number; param: Param; amount: number };

export type Message = 'cc' | 'bend' | 'pressure';

export type Port = { type: 'channel'; index: number } | { type: 'expander'; header: number; output: number };

export type Dest = { kind: 'midi' } | { kind: 'midiNote' } | { kind: 'cv'; port: Port } | { kind: 'gate'; port: Port };

export type Signal = { kind: 'routed' } | { kind: 'clock'; ppqn: number } | { kind: 'run' } | { kind: 'reset' };

export type Scale =
  | 'chromatic'
  | 'major'
  | 'minor'
  | 'harmonicMinor'
  | 'dorian'
  | 'phrygian'
  | 'lydian'
  | 'mixolydian'
  | 'pentatonicMajor'
  | 'pentatonicMinor'
  | 'blues'
  | 'wholeTone'
  | 'scala';

export interface Tuning {
  name: string;
  cents: number[];
}

export interface Quantize {
  scale: Scale;
  root: number;
  tuning?: Tuning | null;
}

export interface Output {
  enabled: boolean;
  channel: number;
  cc: number;
  fine: boolean;
  message: Message;
  bipolar: boolean;
  offset: number;
  dest: Dest;
  signal: Signal;
  volts: [number, number];
  threshold: number;
  gateVolts: number;
  quantize: Quantize | null;
  hold?: number | null;
}

export interface Patch {
  sources: Source[];
  routes: Route[];
  outputs: Output[];
  tempo: number;
}

// The sizes the page always keeps.
export const SOURCE_COUNT = 16;
export const OUTPUT_COUNT = 64;
