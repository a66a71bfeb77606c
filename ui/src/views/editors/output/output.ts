// The output editor's rules as plain functions: the routes in and their
// descriptions, the value text, a pitch-bend clash, choosing where the output
// goes, typed channel and CC numbers, and the histories the scope draws for a
// quantized or held output; the quantizer's choices: a sample rate, a scale
// and a Scala tuning read from a file.
import type { Dest, Output, Patch, Port, Quantize, Route, Scale, Tuning } from '../../../model/types';
import { parseScala } from '../../../model/scala';
import { NOTE_RANGES, noteName, pitchClassName, quantizeVolts } from '../../../model/outputVocabulary';
import { fixedText } from '../../../model/rounding';
import { samePort } from '../../../model/interface.svelte';

export type OutputRoute = Extract<Route, { to: 'output' }>;


const whole = (x: number): number => Math.floor(x + 0.5);

// The routes into output o with an amount other than 0, in route order.
export function routesIn(patch: Patch, o: number): OutputRoute[] {
  return patch.routes.filter((r): r is OutputRoute => r.to === 'output' && r.index === o && r.amount !== 0);
}

export function routeText(route: OutputRoute, sourceTitle: (s: number) => string, tapName: (s: number, t: number) => string): string {
  const amount = route.amount !== 1 ? ` at ${whole(route.amount * 100)}%` : '';
  return `${sourceTitle(route.from)} · ${tapName(route.from, route.tap ?? 0)}${amount}`;
}

export function feedText(descriptions: string[]): string {
  if (descriptions.length === 0) return 'Nothing routed in yet';
  if (descriptions.length === 1) return descriptions[0];
  return `${descriptions.length} taps`;
}

// The voltage shown for live value v, quantized when a quantizer is active.
export function displayVolts(output: Output, v: number, active: Quantize | null): number {
  const [low, high] = output.volts;
  const x = low + v * (high - low);
  return active ? quantizeVolts(x, active) : x;
}

export function quantizerApplies(output: Output): boolean {
  return output.dest.kind === 'cv' || output.dest.kind === 'midiNote';
}

export function activeQuantizer(output: Output): Quantize | null {
  return quantizerApplies(output) && output.quantize ? output.quantize : null;
}

// The text beside the scope for live value v.
export function outputValueText(output: Output, v: number, degreeText: (x: number, q: Quantize) => string): string {
  const active = activeQuantizer(output);
  const x = displayVolts(output, v, active);
  const scala = active?.scale === 'scala';
  switch (output.dest.kind) {
    case 'midi': {
      const message = output.message ?? 'cc';
      if (message === 'bend') return String(whole(v * 16383) - 8192);
      if (message === 'cc' && output.fine) return String(whole(v * 16383));
      return String(whole(v * 127));
    }
    case 'midiNote':
      return (scala && active ? `note ${degreeText(x, active)} · ` : '') + noteName(x);
    case 'cv': {
      const base = `${fixedText(x, 2)} V`;
      if (!active) return base;
      return `${base} · ${scala ? `note ${degreeText(x, active)}` : pitchClassName(x)}`;
    }
    case 'gate':
      return v > output.threshold ? 'High' : 'Low';
  }
  return '';
}

// For a pitch-bend output: the first other enabled output on the same channel
// that also bends it or plays notes on it.
export function pitchBendClash(patch: Patch, o: number): number | null {
  const output = patch.outputs[o];
  if (output.dest.kind !== 'midi' || output.message !== 'bend') return null;
  const at = patch.outputs.findIndex(
    (other, i) =>
      i !== o &&
      other.enabled !== false &&
      other.channel === output.channel &&
      ((other.dest.kind === 'midi' && other.message === 'bend') || other.dest.kind === 'midiNote'),
  );
  return at >= 0 ? at : null;
}

export function sameVolts(a: readonly number[], b: readonly number[]): boolean {
  return a[0] === b[0] && a[1] === b[1];
}

// A voltage pair as the value of a range choice, and back.
export const voltsValue = (pair: readonly number[]): string => `${pair[0]},${pair[1]}`;
export function voltsOf(value: string): [number, number] {
  const [low, high] = value.split(',').map(Number);
  return [low, high];
}

// The sample-and-hold length a choice stands for: "" is continuous.
export const holdOf = (value: string): number | null => (value === '' ? null : Number(value));

// The quantizer after choosing a scale ("off" for none): a new scale keeps
// the root and a loaded Scala tuning, so that switching back finds them.
export function scaleChosen(previous: Quantize | null, value: string): Quantize | null {
  if (value === 'off') return null;
  return { scale: value as Scale, root: previous?.root ?? 0, ...(previous?.tuning ? { tuning: previous.tuning } : {}) };
}

// The quantizer after loading a Scala file: its tuning over the same root, or
// the reason the file is not one.
export function scalaLoaded(
  previous: Quantize | null,
  text: string,
  fileName: string,
): { ok: true; quantize: Quantize & { tuning: Tuning } } | { ok: false; message: string } {
  const result = parseScala(text, fileName);
  if (!result.ok) return result;
  return { ok: true, quantize: { scale: 'scala', root: previous?.root ?? 0, tuning: result.tuning } };
}


export type DestKind = Dest['kind'];

// Chooses where output o goes. Gives false when CV or gate was asked for and
// the interface has no port of that kind (the caller opens the CV interface
// dialog then); true when the patch was changed or already went there.
export function chooseDest(
  patch: Patch,
  o: number,
  kind: DestKind,
  ports: { port: Port; cv: boolean; gate: boolean }[],
): 'same' | 'changed' | 'noPort' {
  const output = patch.outputs[o];
  if (output.dest.kind === kind) return 'same';
  if (kind === 'midi') {
    output.dest = { kind: 'midi' } as Dest;
  } else if (kind === 'midiNote') {
    output.dest = { kind: 'midiNote' } as Dest;
    if (!NOTE_RANGES.some((r) => sameVolts(r.volts, output.volts))) output.volts = [-1, 1];
  } else {
    const able = ports.filter((p) => (kind === 'cv' ? p.cv : p.gate)).map((p) => p.port);
    if (able.length === 0) return 'noPort';
    const used = patch.outputs
      .filter((other, i) => i !== o && 'port' in other.dest)
      .map((other) => (other.dest as { port: Port }).port);
    const free = able.find((p) => !used.some((u) => samePort(u, p))) ?? able[0];
    output.dest = { kind, port: { ...free } } as Dest;
  }
  return 'changed';
}

// The channel a typed number stands for (0 to 15).
export function typedChannel(text: string): number {
  const n = Number(text);
  const held = Number.isFinite(n) ? Math.min(16, Math.max(1, whole(n))) : 1;
  return held - 1;
}

// The controller a typed number stands for.
export function typedCc(text: string, fine: boolean): number {
  const n = Number(text);
  const top = fine ? 31 : 127;
  return Number.isFinite(n) ? Math.min(top, Math.max(0, whole(n))) : 0;
}

// Fills `input` with the output's routed sum rebuilt from the tap histories
// and `drawn` with what the scope draws over it.
export function rebuildHistories(
  output: Output,
  routes: OutputRoute[],
  tapHistory: (s: number, t: number) => ArrayLike<number>,
  own: ArrayLike<number>,
  active: Quantize | null,
  degrees: { notes: number[]; period: number } | null,
  nearest: (v: number, root: number, notes: number[], period: number) => number,
  input: Float32Array,
  drawn: Float32Array,
): void {
  const n = input.length;
  const histories = routes.map((r) => [tapHistory(r.from, r.tap ?? 0), r.amount] as const);
  for (let k = 0; k < n; k++) {
    let t = output.offset;
    for (const [h, amount] of histories) t += (h[k] ?? 0) * amount;
    input[k] = output.bipolar ? (Math.min(1, Math.max(-1, t)) + 1) / 2 : Math.min(1, Math.max(0, t));
  }
  const [low, high] = output.volts;
  for (let k = 0; k < n; k++) {
    const u = own[k] ?? 0;
    if (active && degrees && high !== low) {
      drawn[k] = (nearest(low + u * (high - low), (active.root ?? 0) / 12, degrees.notes, degrees.period) - low) / (high - low);
    } else drawn[k] = u;
  }
}
