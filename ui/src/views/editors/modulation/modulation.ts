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

// The grid's rows and columns: 16 sources of 4 taps each.
const SOURCES = 16;
const TAPS = 4;
const cellKey = (f: number, t: number, c: number) => (f * TAPS + t) * SOURCES + c;
const inGrid = (n: unknown, size: number): n is number => Number.isInteger(n) && (n as number) >= 0 && (n as number) < size;

// The first route behind each cell of one parameter's grid, found in one pass
// over the routes. It reads no amount, so a view that holds it is rebuilt only
// when a route is added, removed or moved, not while an amount is dragged.
// A route outside the grid's sources and taps is behind no cell.
export type CellRoutes = Map<number, SourceRoute>;

export function cellRoutes(routes: readonly Route[], p: Param): CellRoutes {
  const cells: CellRoutes = new Map();
  for (const r of routes) {
    if (!isSourceRoute(r) || r.param !== p) continue;
    const t = r.tap ?? 0;
    if (!inGrid(r.from, SOURCES) || !inGrid(t, TAPS) || !inGrid(r.index, SOURCES)) continue;
    const key = cellKey(r.from, t, r.index);
    if (!cells.has(key)) cells.set(key, r);
  }
  return cells;
}

// The amount of the first route behind a cell, 0 when there is none.
export function cellAmount(cells: CellRoutes, f: number, t: number, c: number): number {
  const route = cells.get(cellKey(f, t, c));
  return route ? route.amount : 0;
}

export function cellValue(patch: Patch, f: number, t: number, c: number, p: Param): number {
  return cellAmount(cellRoutes(patch.routes, p), f, t, c);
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

// A cell's value in its title: "none" rather than the cell's "·" mark (which
// read as a doubled separator), else the whole percent.
export function cellTitleText(value: number): string {
  return value === 0 ? 'none' : `${Math.floor(value * 100 + 0.5)}%`;
}
