// The modulation view's rules: adding a modulation, the grid cells that add,
// change and remove routes, and which sources show all their taps.
import { describe, expect, it } from 'vitest';
import { starterPatch, visibleSources } from '../../../model/patch.svelte';
import type { Patch } from '../../../model/types';
import { addModulation, cellAmount, cellRoutes, cellText, cellValue, isExpanded, setCell } from './modulation';
import type { Route } from '../../../model/types';

function bare(): Patch {
  const patch = starterPatch();
  patch.routes = [];
  patch.sources.forEach((s) => (s.enabled = false));
  return patch;
}

describe('adding a modulation', () => {
  it('moves a lone source with itself', () => {
    const patch = bare();
    addModulation(patch, visibleSources(patch));
    expect(patch.routes).toEqual([{ from: 0, tap: 0, to: 'source', index: 0, param: 'rate', amount: 0.25 }]);
  });

  it('moves the next source in use', () => {
    const patch = bare();
    patch.sources[4].enabled = true;
    addModulation(patch, visibleSources(patch));
    expect(patch.routes[0]).toMatchObject({ from: 0, index: 4 });
  });
});

describe('a grid cell', () => {
  it('drags through zero: removed on 0, appended again at the end after it', () => {
    const patch = bare();
    patch.routes.push({ from: 3, tap: 0, to: 'output', index: 2, amount: 1 });
    setCell(patch, 0, 1, 2, 'depth', 0.3);
    expect(cellValue(patch, 0, 1, 2, 'depth')).toBe(0.3);
    setCell(patch, 0, 1, 2, 'depth', -0.2);
    expect(patch.routes).toHaveLength(2);
    patch.routes.push({ from: 5, tap: 0, to: 'output', index: 5, amount: 1 });
    setCell(patch, 0, 1, 2, 'depth', 0);
    expect(patch.routes.map((r) => r.from)).toEqual([3, 5]);
    setCell(patch, 0, 1, 2, 'depth', 0); // nothing to remove, nothing added
    expect(patch.routes).toHaveLength(2);
    setCell(patch, 0, 1, 2, 'depth', 0.1);
    expect(patch.routes[2]).toEqual({ from: 0, tap: 1, to: 'source', index: 2, param: 'depth', amount: 0.1 });
  });

  it('reads only the chosen parameter, so changing it changes no route', () => {
    const patch = bare();
    setCell(patch, 0, 0, 1, 'rate', 0.5);
    expect(cellValue(patch, 0, 0, 1, 'phase')).toBe(0);
    expect(cellValue(patch, 0, 0, 1, 'rate')).toBe(0.5);
  });

  // Each row: the routes, then a cell (from, tap, column) and its value.
  it.each([
    ['the first of two routes behind one cell', [[0, 1, 2, 'rate', 0.4], [0, 1, 2, 'rate', 0.9]], [0, 1, 2], 0.4],
    ['a route of another parameter', [[0, 1, 2, 'phase', 0.4]], [0, 1, 2], 0],
    ['no tap as tap A', [[3, undefined, 5, 'rate', 0.7]], [3, 0, 5], 0.7],
    ['a fifth tap, not the next source', [[0, 4, 0, 'rate', 0.5]], [1, 0, 0], 0],
    ['a seventeenth column, not the next tap', [[0, 0, 16, 'rate', 0.5]], [0, 1, 0], 0],
    ['a source past the last', [[16, 0, 0, 'rate', 0.5]], [15, 3, 15], 0],
  ] as const)('gives %s', (_, list, [f, t, c], value) => {
    const routes = list.map(([from, tap, index, param, amount]) => ({ from, tap, to: 'source', index, param, amount }));
    expect(cellAmount(cellRoutes(routes as unknown as Route[], 'rate'), f, t, c)).toBe(value);
  });

  it.each([
    [0, false, '·'],
    [0.25, false, '25'],
    [-0.125, true, '-12%'],
    [1, true, '100%'],
  ])('shows %d as %s (large %s)', (v, large, text) => {
    expect(cellText(v, large)).toBe(text);
  });

  it('keeps a source open while one of its taps B to D moves a source', () => {
    const patch = bare();
    expect(isExpanded(patch, 1, new Set())).toBe(false);
    expect(isExpanded(patch, 1, new Set([1]))).toBe(true);
    patch.routes.push({ from: 1, tap: 2, to: 'source', index: 0, param: 'rate', amount: 0.2 });
    expect(isExpanded(patch, 1, new Set())).toBe(true);
    patch.routes = [{ from: 1, tap: 2, to: 'output', index: 0, amount: 1 }];
    expect(isExpanded(patch, 1, new Set())).toBe(false);
  });
});
