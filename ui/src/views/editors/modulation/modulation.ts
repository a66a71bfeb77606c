// The modulation view's rules as plain functions of a patch: the routes into
// source parameters, adding one, a grid cell's value and how setting it adds,
// changes or removes its route, and which sources show all four taps.
import type { Param, Patch, Route } from '../../../model/types';

export type SourceRoute = Extract<Route, { to: 'source' }>;

export function isSourceRoute(route: Route): route is SourceRoute {
  return route.to === 'source';
}

// "Add modulation": tap A of the first source in use to the speed of the next
// source in use (or of itself when it is alone). The caller commits.
export function addModulation(patch: Patch, visible: number[]): void {
  const from = visible[0] ?? 0;
  const index = visible.find((s) => s !== from) ?? from;
  patch.routes.push({ from, tap: 0, to: 'source', index, param: 'rate', amount: 0.25 } as Route);
}

function isCell(r: Route, f: number, t: number, c: number, p: Param): r is SourceRoute {
  return isSourceRoute(r) && r.from === f && (r.tap ?? 0) === t && r.index === c && r.param === p;
}

// The amount of the first route behind a cell, 0 when there is none.
export function cellValue(patch: Patch, f: number, t: number, c: number, p: Param): number {
  const route = patch.routes.find((r) => isCell(r, f, t, c, p));
  return route ? route.amount : 0;
}

// Sets a cell: 0 removes its route, another value changes it or appends one.
export function setCell(patch: Patch, f: number, t: number, c: number, p: Param, x: number): void {
  const at = patch.routes.findIndex((r) => isCell(r, f, t, c, p));
  if (at >= 0) {
    if (x === 0) patch.routes.splice(at, 1);
    else patch.routes[at].amount = x;
  } else if (x !== 0) {
    patch.routes.push({ from: f, tap: t, to: 'source', index: c, param: p, amount: x } as Route);
  }
}

// A source shows rows for taps B, C and D when the user opened it or when one
// of those taps moves a source parameter.
export function isExpanded(patch: Patch, s: number, opened: ReadonlySet<number>): boolean {
  return opened.has(s) || patch.routes.some((r) => isSourceRoute(r) && r.from === s && (r.tap ?? 0) > 0);
}

// A cell's value text: a middle dot for none, else whole percent.
export function cellText(value: number, large: boolean): string {
  if (value === 0) return '·';
  return `${Math.floor(value * 100 + 0.5)}${large ? '%' : ''}`;
}
