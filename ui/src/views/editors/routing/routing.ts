// The routing view's rules as plain functions of a patch: which outputs a tap
// is routed to and how the picker names them, toggling a tap's route to an
// output, where the picker's menu opens, and the texts of an output card.
import type { Output, Patch, Route } from '../../../model/types';
import { fixedText } from '../../../model/rounding';

export type OutputRoute = Extract<Route, { to: 'output' }>;

function isOutputRoute(route: Route): route is OutputRoute {
  return route.to === 'output';
}

// The routes from tap t of source s to outputs, in route order.
export function tapRoutes(patch: Patch, s: number, t: number): OutputRoute[] {
  return patch.routes.filter((r): r is OutputRoute => isOutputRoute(r) && r.from === s && (r.tap ?? 0) === t);
}

// The distinct outputs a tap is routed to, in route order.
export function routedOutputs(patch: Patch, s: number, t: number): number[] {
  const seen: number[] = [];
  for (const r of tapRoutes(patch, s, t)) if (!seen.includes(r.index)) seen.push(r.index);
  return seen;
}

// The picker button's text for the outputs (0-based) a tap goes to.
export function pickerText(outputs: number[]): string {
  if (outputs.length === 0) return '—';
  if (outputs.length === 1) return `Out ${outputs[0] + 1}`;
  if (outputs.length === 2) return `${outputs[0] + 1}, ${outputs[1] + 1}`;
  return `${outputs.length} outs`;
}

// A whole percentage, an exact half going up.
export function wholePercent(amount: number): string {
  return `${Math.floor(amount * 100 + 0.5)}%`;
}

// The picker button's title: the tap, an arrow and where it goes.
export function pickerTitle(
  tap: string,
  routes: OutputRoute[],
  titleOf: (index: number) => string,
): string {
  const parts = routes.map((r) => titleOf(r.index) + (r.amount !== 1 ? ` at ${wholePercent(r.amount)}` : ''));
  return `${tap} → ${parts.length ? parts.join(', ') : 'no output'}. Click to choose`;
}

// Routes tap t of source s to output o, or removes every such route when one
// exists. Switching the output on is part of routing to it. The caller commits.
export function toggleOutputRoute(patch: Patch, s: number, t: number, o: number): void {
  const routed = patch.routes.some((r) => isOutputRoute(r) && r.from === s && (r.tap ?? 0) === t && r.index === o);
  if (routed) {
    patch.routes = patch.routes.filter((r) => !(isOutputRoute(r) && r.from === s && (r.tap ?? 0) === t && r.index === o));
  } else {
    patch.routes.push({ from: s, tap: t, to: 'output', index: o, amount: 1 } as Route);
    patch.outputs[o].enabled = true;
  }
}

export interface MenuBox {
  left: number;
  top: number;
  maxHeight: number;
}

// Where the picker's menu opens for a button box in a window of the given size.
export function menuPosition(
  button: { left: number; top: number; bottom: number },
  windowWidth: number,
  windowHeight: number,
  visibleOutputs: number,
): MenuBox {
  const estimate = Math.min(windowHeight - 16, 64 + 30 * visibleOutputs);
  const left = Math.min(button.left, windowWidth - 200);
  let top = button.bottom + 4;
  if (top + estimate > windowHeight - 8) top = button.top - estimate - 4;
  return { left, top, maxHeight: windowHeight - 16 };
}

// The short destination of a menu item: CC number and channel for a control
// change sent on MIDI, the output's own destination label otherwise.
export function pickerDest(output: Output, destLabel: (o: Output) => string): string {
  if (output.dest.kind === 'midi' && (output.message ?? 'cc') === 'cc') return `CC ${output.cc} · Ch ${output.channel + 1}`;
  return destLabel(output);
}

// The destination in a card's title.
export function cardDest(output: Output, destLabel: (o: Output) => string): string {
  if (output.dest.kind === 'midi' && (output.message ?? 'cc') === 'cc') return `CC ${output.cc} on channel ${output.channel + 1}`;
  return destLabel(output);
}

// The taps routed into output o with an amount other than 0, as "1A", "4Arm1".
export function routedInList(patch: Patch, o: number, tapName: (s: number, t: number) => string): string {
  const names = patch.routes
    .filter((r): r is OutputRoute => isOutputRoute(r) && r.index === o && r.amount !== 0)
    .map((r) => `${r.from + 1}${tapName(r.from, r.tap ?? 0).replace(' ', '')}`);
  return names.length ? names.join(', ') : 'nothing';
}

// The card's title.
export function cardTitle(
  patch: Patch,
  o: number,
  signal: string | undefined,
  tapName: (s: number, t: number) => string,
  destLabel: (o: Output) => string,
): string {
  const feed = signal ?? `from ${routedInList(patch, o, tapName)}`;
  return `Out ${o + 1}: ${feed}, to ${cardDest(patch.outputs[o], destLabel)}. Click to edit it`;
}

// The value text of an output card for its live value v (0 to 1).
export function cardValueText(
  output: Output,
  v: number,
  quantize: (volts: number, q: NonNullable<Output['quantize']>) => number,
  noteName: (volts: number) => string,
): string {
  const [low, high] = output.volts;
  switch (output.dest.kind) {
    case 'midi':
      return String(Math.floor(v * (output.fine ? 16383 : 127) + 0.5));
    case 'midiNote': {
      const x = low + v * (high - low);
      return noteName(output.quantize ? quantize(x, output.quantize) : x);
    }
    case 'cv':
      return `${fixedText(low + v * (high - low), 1)} V`;
    case 'gate':
      return v > output.threshold ? 'High' : 'Low';
  }
  return '';
}

