// The source editor's rules: control conversions and texts, the route
// buttons' source, switching rate modes and painting the drawn table.
import { describe, expect, it } from 'vitest';
import { starterPatch } from '../../../model/patch.svelte';
import { findShape } from '../../../model/sourceTables';
import {
  addParamRoute,
  padPoint,
  paintTable,
  phaseText,
  sliderRows,
  smoothSeconds,
  smoothText,
  speedHz,
  speedPosition,
  speedText,
  switchRateMode,
  type SliderParam,
} from './source';

describe('control conversions and texts', () => {
  it.each([
    [0, 0.01],
    [0.5, 0.632],
    [1, 40],
  ])('Speed at %d is %d Hz', (p, hz) => {
    expect(speedHz(p)).toBe(hz);
    expect(speedPosition(hz)).toBeCloseTo(p, 3);
  });

  it.each([
    [0.5, 0.5, '500 ms'],
    [1, 2, '2.00 s'],
    [0.25, 0.125, '125 ms'],
  ])('Smooth at %d stores %d s and shows %s', (p, seconds, text) => {
    expect(smoothSeconds(p)).toBe(seconds);
    expect(smoothText(seconds)).toBe(text);
  });

  it.each([
    [0.25, '0.25 Hz'],
    [0.999, '1.00 Hz'],
    [2, '2.0 Hz'],
  ])('speed %d Hz reads %s', (hz, text) => expect(speedText(hz)).toBe(text));

  it('writes phase in whole degrees', () => expect(phaseText(0.25)).toBe('90°'));
});

describe('slider rows', () => {
  it('gives the shape\u2019s own controls, and a spread row only to a shape with a spread', () => {
    const sine = findShape('sine')!;
    expect(sliderRows(sine, ['a', 'b', 'spread']).map((r) => [r.param, r.label, r.start])).toEqual([
      ['a', 'Lean', 0.5],
      ['b', 'Fold', 0],
      ['spread', 'Spread', 1],
    ]);
    expect(sliderRows(findShape('pendulum')!, ['a', 'spread', 'rough']).map((r) => r.param)).toEqual(['a', 'rough']);
  });

  it.each<[SliderParam, number, number, string]>([
    ['a', 0.25, 0.25, '25%'],
    ['spread', 0.6, 0.6, '60%'],
    ['phase', 0.25, 0.25, '90°'],
    ['smooth', 0.5, 0.5, '500 ms'],
    ['rough', 0.1, 0.1, '10%'],
  ])('%s moved to %d stores %d and shows %s', (param, position, stored, text) => {
    const source = starterPatch().sources[0];
    const [row] = sliderRows(findShape('sine')!, [param]);
    row.move(source, position);
    expect(source[param]).toBeCloseTo(stored, 6);
    expect(row.position(source)).toBeCloseTo(position, 6);
    expect(row.text(source)).toBe(text);
  });
});

describe('route buttons', () => {
  it('take tap A of the first enabled other source, else the next source even when it is off', () => {
    const patch = starterPatch();
    patch.routes = [];
    addParamRoute(patch, 1, 'rate');
    expect(patch.routes[0]).toEqual({ from: 0, tap: 0, to: 'source', index: 1, param: 'rate', amount: 0.25 });
    patch.sources.forEach((s) => (s.enabled = false));
    addParamRoute(patch, 2, 'rate');
    expect(patch.routes[1]).toMatchObject({ from: 3, index: 2 });
    addParamRoute(patch, 15, 'depth');
    expect(patch.routes[2]).toMatchObject({ from: 0, index: 15 });
  });
});

describe('rate modes', () => {
  it.each([
    [120, 4, 0.5],
    [100, 4, 100 / 60 / 4],
  ])('at tempo %d, 0.5 Hz clocks to %d beats and frees to %d Hz', (tempo, beats, hz) => {
    const patch = starterPatch();
    patch.tempo = tempo;
    patch.sources[0].rate = { mode: 'free', hz: 0.5 };
    switchRateMode(patch, 0, 'sync');
    expect(patch.sources[0].rate).toEqual({ mode: 'sync', beats });
    switchRateMode(patch, 0, 'sync');
    expect(patch.sources[0].rate).toEqual({ mode: 'sync', beats });
    switchRateMode(patch, 0, 'free');
    expect(patch.sources[0].rate).toEqual({ mode: 'free', hz });
  });
});

describe('the draw pad', () => {
  const box = { left: 0, top: 0, width: 640, height: 120 };
  it.each([
    [0, 0, { i: 0, v: 1 }],
    [639, 120, { i: 63, v: -1 }],
    [105, 60, { i: 11, v: 0 }],
    [-50, 200, { i: 0, v: -1 }],
  ])('puts (%d, %d) at %j', (x, y, point) => expect(padPoint(x, y, box, 64)).toEqual(point));

  it('paints a quick stroke as a straight line between the two points', () => {
    const table = new Array(16).fill(0);
    paintTable(table, null, { i: 2, v: -1 });
    paintTable(table, { i: 2, v: -1 }, { i: 10, v: 1 });
    expect(table.slice(2, 11)).toEqual([-1, -0.75, -0.5, -0.25, 0, 0.25, 0.5, 0.75, 1]);
    expect(table[1]).toBe(0);
    expect(table[11]).toBe(0);
    paintTable(table, { i: 10, v: 1 }, { i: 8, v: 0 });
    expect(table.slice(7, 12)).toEqual([0.25, 0, 0.5, 1, 0]);
  });
});
