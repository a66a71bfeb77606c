// The scope's range, grid labels and drawing positions; tap colours; canvas
// set-up at the device pixel ratio; meters and the beat lamp.
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  drawScope,
  gridLabel,
  keptSamples,
  labelValues,
  levelsOf,
  marginOf,
  sameLevels,
  scopeRange,
  thinLineValues,
  thinnedLine,
  valueY,
} from './scopeDraw';
import { mixTapColour, prepareCanvas, tapColour, themeRgba } from './canvas';
import { beatLit, tapMeter } from './meters';

const flat = (v: number) => new Float32Array(10).fill(v);

describe('scope range', () => {
  it.each([
    ['a bipolar history within ±1', [flat(0.9)], true, false, -1, 1],
    ['a peak at 1.3', [Float32Array.from([0, 1.3, -0.2])], true, false, -1, 1.5],
    ['a value of −9', [Float32Array.from([0, -9])], true, false, -4, 1],
    ['a unipolar history within 0..1', [flat(0.5)], false, false, 0, 1],
    ['a unipolar dip to −0.2', [Float32Array.from([0.5, -0.2])], false, false, -0.5, 1],
    ['fixed with values above 1', [flat(3)], false, true, 0, 1],
    ['fixed bipolar', [flat(3)], true, true, -1, 1],
    ['a value just over 1', [flat(1.00001)], true, false, -1, 1],
  ] as const)('%s gives its range', (_, histories, bipolar, fixed, lo, hi) => {
    expect(scopeRange(histories, undefined, bipolar, fixed)).toEqual({ lo, hi });
  });

  it('widens for the faint history beneath', () => {
    expect(scopeRange([flat(0.5)], Float32Array.from([2.2]), false, false)).toEqual({ lo: 0, hi: 2.5 });
  });

  it('holds values inside the range and inside the margins', () => {
    const range = { lo: 0, hi: 1 };
    const m = marginOf(100, false);
    expect(valueY(5, range, 100, m)).toBe(3);
    expect(valueY(-5, range, 100, m)).toBe(97);
    expect(marginOf(100, true)).toBe(8);
    expect(marginOf(300, true)).toBeCloseTo(18);
  });

  it('labels and lines a unipolar range "0" and "+1" and a wide one in steps of 0.5', () => {
    expect(labelValues({ lo: 0, hi: 1 }, false).map(gridLabel)).toEqual(['0', '+1']);
    expect(labelValues({ lo: -4, hi: 1.5 }, true).map(gridLabel)).toEqual(['\u22124', '+1.5', '0', '+1', '\u22121']);
    expect(thinLineValues({ lo: -1.5, hi: 1.5 })).toEqual([-1.5, -0.5, 0.5, 1.5]);
  });
});

describe('a long history on a narrow scope', () => {
  // The points of every line drawn, through a context that records them.
  function pathsOf(history: Float32Array, w: number, h: number): [number, number][][] {
    const paths: [number, number][][] = [];
    let path: [number, number][] = [];
    const ctx = {
      beginPath: () => (path = []),
      moveTo: (x: number, y: number) => path.push([x, y]),
      lineTo: (x: number, y: number) => path.push([x, y]),
      stroke: () => paths.push(path),
    } as unknown as CanvasRenderingContext2D;
    const opts = { bipolar: true, grid: false, bold: false, dim: true, fixed: false };
    drawScope(ctx, w, h, [history], undefined, opts);
    return paths;
  }

  it.each([
    ['a rising ramp', (i: number) => i / 500 - 1],
    ['a sine with a one-sample spike', (i: number) => (i === 613 ? 0.99 : 0.5 * Math.sin(i / 40))],
    ['a level line', () => 0.25],
  ])('%s keeps its extremes in at most four points per pixel column, none repeated', (_, value) => {
    const history = Float32Array.from({ length: 1000 }, (_, i) => value(i));
    const [path] = pathsOf(history, 60, 30);
    expect(path.length).toBeLessThanOrEqual(4 * 60);
    for (let i = 1; i < path.length; i++) expect(path[i]).not.toEqual(path[i - 1]);
    const range = scopeRange([history], undefined, true, false);
    const m = marginOf(30, false);
    const ys = path.map(([, y]) => y);
    expect(Math.min(...ys)).toBeCloseTo(valueY(Math.max(...history), range, 30, m));
    expect(Math.max(...ys)).toBeCloseTo(valueY(Math.min(...history), range, 30, m));
    expect(path[0][0]).toBe(0);
    expect(path[path.length - 1][0]).toBeCloseTo(60);
  });
});

describe('the samples a line keeps', () => {
  const kept = (history: ArrayLike<number>, columns: number) => {
    const indices: number[] = [];
    keptSamples(history, columns, (i) => indices.push(i));
    return indices;
  };
  const noise = (n: number) => {
    let seed = 7;
    return Float32Array.from({ length: n }, () => ((seed = (seed * 16807) % 2147483647) / 2147483647) * 2 - 1);
  };

  it('keeps every sample while there are no more than columns', () => {
    expect(kept([0.1, 0.5, -0.2], 3)).toEqual([0, 1, 2]);
    expect(kept([], 10)).toEqual([]);
    expect(kept([0.4], 1)).toEqual([0]);
  });

  it.each([
    ['a sine on a 670-pixel scope', Float32Array.from({ length: 1000 }, (_, i) => Math.sin(i / 160)), 670, 700],
    ['a sine on a 60-pixel scope', Float32Array.from({ length: 1000 }, (_, i) => Math.sin(i / 40)), 60, 80],
    ['a square wave on 60 pixels', Float32Array.from({ length: 1000 }, (_, i) => (i % 250 < 125 ? 1 : -1)), 60, 80],
    ['noise on 60 pixels', noise(1000), 60, 180],
    ['noise on 670 pixels', noise(1000), 670, 1000],
  ])('%s keeps its first and last sample, every column its span, and few points', (_, history, columns, most) => {
    const indices = kept(history, columns);
    expect(indices.length).toBeLessThanOrEqual(most);
    expect(indices[0]).toBe(0);
    expect(indices[indices.length - 1]).toBe(history.length - 1);
    for (let k = 1; k < indices.length; k++) expect(indices[k]).toBeGreaterThan(indices[k - 1]);
    // Each column: the line from the kept sample before it through its kept
    // samples reaches its lowest and highest sample, and no two kept samples
    // lie more than two columns apart.
    const perColumn = (history.length - 1) / columns;
    const columnOf = (i: number) => Math.min(columns - 1, Math.floor(i / perColumn));
    for (let c = 0; c < columns; c++) {
      const inside = [...history.keys()].filter((i) => columnOf(i) === c);
      if (inside.length === 0) continue;
      const before = [...indices].reverse().find((i) => i < inside[0]) ?? inside[0];
      const through = [before, ...indices.filter((i) => columnOf(i) === c)].map((i) => history[i]);
      const values = inside.map((i) => history[i]);
      expect(Math.min(...through)).toBeLessThanOrEqual(Math.min(...values));
      expect(Math.max(...through)).toBeGreaterThanOrEqual(Math.max(...values));
    }
    for (let k = 1; k < indices.length; k++) expect(indices[k] - indices[k - 1]).toBeLessThanOrEqual(2 * perColumn + 1);
  });
});

describe('a line thinned for stroking', () => {
  const thinned = (xs: number[], ys: number[], tolerance: number) => {
    const points: [number, number][] = [];
    thinnedLine(xs, ys, xs.length, tolerance, (x, y) => points.push([x, y]));
    return points;
  };
  // The distance from a point to the nearest segment of a line.
  const distance = ([px, py]: [number, number], line: [number, number][]) => {
    let best = Infinity;
    for (let k = 1; k < line.length; k++) {
      const [ax, ay] = line[k - 1];
      const [dx, dy] = [line[k][0] - ax, line[k][1] - ay];
      const length = dx * dx + dy * dy;
      const t = length > 0 ? Math.min(1, Math.max(0, ((px - ax) * dx + (py - ay) * dy) / length)) : 0;
      best = Math.min(best, Math.hypot(px - ax - t * dx, py - ay - t * dy));
    }
    return line.length === 1 ? Math.hypot(px - line[0][0], py - line[0][1]) : best;
  };
  // A trace of 650 columns, one point per column, as keptSamples gives it.
  const columns = (value: (x: number) => number) => {
    const xs = Array.from({ length: 650 }, (_, x) => x);
    return { xs, ys: xs.map(value) };
  };

  it.each([
    ['a slow sine', columns((x) => 150 + 120 * Math.sin(x / 60)), 0.15],
    ['a fast sine', columns((x) => 150 + 120 * Math.sin(x / 6)), 0.6],
    ['a square wave', columns((x) => (Math.floor(x / 80) % 2 ? 30 : 270)), 0.1],
    ['a ramp with a one-column spike', columns((x) => (x === 300 ? 10 : 280 - x / 3)), 0.1],
    ['noise', columns((x) => 150 + 100 * Math.sin(x * 12.9898) * Math.cos(x * 78.233)), 1],
  ])('%s keeps its ends and peaks, and no left-out point strays beyond the tolerance', (_, { xs, ys }, mostShare) => {
    const line = thinned(xs, ys, 0.2);
    expect(line.length).toBeLessThanOrEqual(Math.ceil(mostShare * xs.length) + 2);
    expect(line[0]).toEqual([xs[0], ys[0]]);
    expect(line[line.length - 1]).toEqual([xs[649], ys[649]]);
    for (let k = 1; k < line.length; k++) expect(line[k][0]).toBeGreaterThan(line[k - 1][0]);
    expect(Math.min(...line.map(([, y]) => y))).toBe(Math.min(...ys));
    expect(Math.max(...line.map(([, y]) => y))).toBe(Math.max(...ys));
    for (let i = 0; i < xs.length; i++) expect(distance([xs[i], ys[i]], line)).toBeLessThanOrEqual(0.2 + 1e-9);
  });

  it('draws a straight line as its two ends, in stretches of at most 32 points', () => {
    const xs = Array.from({ length: 100 }, (_, x) => x);
    expect(thinned(xs, xs.map((x) => 2 * x + 1), 0.2).map(([x]) => x)).toEqual([0, 32, 64, 96, 99]);
    expect(thinned([5], [7], 0.2)).toEqual([[5, 7]]);
    expect(thinned([], [], 0.2)).toEqual([]);
  });
});

describe('level histories (drawn again only when they move)', () => {
  const level = (v: number) => new Float32Array(1000).fill(v);
  it('names the level of each history and the line beneath, or none once one moves', () => {
    expect(levelsOf([level(0), level(0.5)], level(-1))).toEqual([0, 0.5, -1]);
    const moved = level(0.5);
    moved[999] = 0.25;
    expect(levelsOf([level(0), moved], undefined)).toBeNull();
    expect(levelsOf([level(0)], moved)).toBeNull();
  });
  it('is the same only while every history holds the level it was drawn at', () => {
    const drawn = levelsOf([level(0.5)], undefined)!;
    expect(sameLevels(drawn, [level(0.5)], undefined)).toBe(true);
    expect(sameLevels(drawn, [level(0.25)], undefined)).toBe(false);
    expect(sameLevels(drawn, [level(0.5), level(0.5)], undefined)).toBe(false);
  });
});

describe('tap colours', () => {
  it.each([
    [0, 4, '94, 240, 192'],
    [1, 4, '148, 220, 156'],
    [2, 4, '201, 200, 120'],
    [3, 4, '255, 180, 84'],
    [0, 1, '94, 240, 192'],
  ])('tap %i of %i', (t, n, colour) => {
    expect(mixTapColour(t, n, '94, 240, 192', '255, 180, 84')).toBe(colour);
  });

  afterEach(() => {
    document.documentElement.removeAttribute('style');
    document.documentElement.removeAttribute('data-theme');
  });

  it('follows the applied scheme', () => {
    const root = document.documentElement;
    root.style.setProperty('--heat-pos', '10, 20, 30');
    root.style.setProperty('--heat-neg', '30, 20, 10');
    root.style.setProperty('--trace-rgb', '1, 2, 3');
    root.setAttribute('data-theme', 'a');
    expect(tapColour(3, 4)).toBe('30, 20, 10');
    expect(themeRgba('--trace-rgb', 0.45)).toBe('rgba(1, 2, 3, 0.45)');
    root.style.setProperty('--heat-neg', '200, 200, 200');
    root.setAttribute('data-theme', 'b');
    expect(tapColour(3, 4)).toBe('200, 200, 200');
  });
});

describe('prepareCanvas', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    [2, 100.4, 50.2, 201, 100],
    [1.5, 33, 10, 50, 15],
    [0, 20, 0, 20, 1],
  ])('at ratio %d a %d × %d canvas gets %i × %i pixels', (ratio, w, h, pw, ph) => {
    vi.stubGlobal('devicePixelRatio', ratio);
    const canvas = document.createElement('canvas');
    Object.defineProperty(canvas, 'clientWidth', { value: w });
    Object.defineProperty(canvas, 'clientHeight', { value: h });
    const ctx = { setTransform: vi.fn(), clearRect: vi.fn(), globalAlpha: 0.3 };
    canvas.getContext = (() => ctx) as never;
    const prepared = prepareCanvas(canvas);
    expect([canvas.width, canvas.height]).toEqual([pw, ph]);
    const r = ratio || 1;
    expect(ctx.setTransform).toHaveBeenCalledWith(r, 0, 0, r, 0, 0);
    expect(ctx.clearRect).toHaveBeenCalledWith(0, 0, w, h);
    expect(ctx.globalAlpha).toBe(1);
    expect(prepared).toMatchObject({ w, h });
  });
});

describe('meters', () => {
  it.each([
    [0.5, true, 50, 25],
    [-0.5, true, 25, 25],
    [-2, true, 0, 50],
    [0.5, false, 0, 50],
    [-0.5, false, 0, 0],
    [1.5, false, 0, 100],
  ])('a tap at %d (bipolar %s) fills from %d%% over %d%%', (value, bipolar, left, width) => {
    expect(tapMeter(value, bipolar)).toEqual({ left, width });
  });

  it.each([
    [0, true],
    [3.1249, true],
    [3.125, false],
    [-0.9, true],
    [-0.5, false],
  ])('the beat lamp at beat %d is lit: %s', (beat, lit) => {
    expect(beatLit(beat)).toBe(lit);
  });
});
