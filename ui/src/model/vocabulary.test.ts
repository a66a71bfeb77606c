// The source and output vocabularies: names of sources, taps and parameters,
// rate texts, note lengths, shape pictures, and the display quantizer.
import { describe, expect, it } from 'vitest';
import {
  MOTIONS,
  NOTE_LENGTHS,
  PARAMS,
  SHAPES,
  nearestLength,
  paramApplies,
  paramLabel,
  rateText,
  shapeIcon,
  shapeTitle,
  sourceShape,
  sourceTitle,
  tapName,
  tapTitle,
} from './vocabulary';
import {
  NOTE_NAMES,
  degreeText,
  noteName,
  pitchClassName,
  quantizeVolts,
  resolutionText,
  scaleDegrees,
} from './outputVocabulary';
import { newSource, patchStore } from './patch.svelte';
import type { Motion, Param, Rate, ShapeKind, Source } from './types';

const source = (kind: ShapeKind, motion?: Motion, rate?: Rate): Source => {
  const s = newSource(motion ? { kind, motion } : { kind }, 1, true);
  if (rate) s.rate = rate;
  return s;
};

describe('source vocabulary tables', () => {
  it('holds every shape, motion, parameter and note length in picker order', () => {
    expect(SHAPES.map((s) => s.kind)).toEqual([
      'sine', 'triangle', 'saw', 'square', 'sampleHold', 'smoothRandom', 'morph',
      'drawn', 'field', 'pendulum', 'lorenz', 'wander', 'cvIn',
    ]);
    expect(MOTIONS.map((m) => m.id)).toEqual(['drift', 'flow', 'spin', 'rain', 'wave', 'cells']);
    expect(PARAMS.map((p) => p.label)).toEqual([
      'Speed', 'Depth', 'Offset', 'Phase', 'Control 1', 'Control 2', 'Spread', 'Smooth', 'Rough',
    ]);
    expect(NOTE_LENGTHS).toHaveLength(14);
    expect(NOTE_LENGTHS.find((l) => l.label === '1/16T')?.beats).toBe(1 / 6);
    expect(MOTIONS[5].tip).toContain('cell\u2019s middle');
  });

  it('gives start values that match the default patch table', () => {
    const starts = Object.fromEntries(SHAPES.map((s) => [s.kind, [s.a.start, s.b.start]]));
    expect(starts).toEqual({
      sine: [0.5, 0], triangle: [0.5, 0.5], saw: [0.5, 0], square: [0.5, 0], sampleHold: [1, 0],
      smoothRandom: [1, 1], morph: [0, 0.5], drawn: [0.5, 0], field: [0.5, 0.3], pendulum: [0.6, 0.5],
      lorenz: [0.6, 0.5], wander: [0.4, 0.4], cvIn: [0.3, 0.5],
    });
    expect(Object.fromEntries(MOTIONS.map((m) => [m.id, [m.a.start, m.b.start]]))).toEqual({
      drift: [0.5, 0.3], flow: [0.5, 0], spin: [0.5, 0], rain: [0.6, 0.4], wave: [0.6, 0], cells: [0.5, 0.3],
    });
  });
});

describe('source lookups', () => {
  it('describes a field source by its motion, and one without a motion as drift', () => {
    expect(shapeTitle(source('field'))).toBe('Field · Drift');
    expect(sourceShape(source('field')).a.label).toBe('Scale');
    expect(sourceShape(source('field')).b.label).toBe('Detail');
    const rain = sourceShape(source('field', 'rain'));
    expect([rain.label, rain.a.label, rain.b.label]).toEqual(['Field', 'Ring', 'Drops']);
    expect(rain.spread).toMatch(/^How far out on the plate/);
    expect(paramLabel(source('field', 'wave'), 'b')).toBe('Direction');
  });

  it('numbers sources and names taps from the patch being edited', () => {
    patchStore.sources[2] = source('saw');
    patchStore.sources[3] = source('pendulum');
    patchStore.sources[4] = source('lorenz');
    patchStore.sources[5] = source('cvIn');
    expect(sourceTitle(2)).toBe('3 · Saw');
    expect(tapTitle(0, 0)).toBe('1 · Sine · A');
    expect(tapTitle(3, 3)).toBe('4 · Pendulum · Arm 2');
    expect(tapTitle(4, 3)).toBe('5 · Lorenz · Speed');
    expect(tapTitle(5, 0)).toBe('6 · CV in · In');
    expect(tapName(0, 5)).toBe('6');
    expect(paramLabel(0, 'a')).toBe('Lean');
    expect(paramLabel(0, 'rate')).toBe('Speed');
  });

  it.each(SHAPES.flatMap((s) => PARAMS.map((p) => [s.kind, p.id] as [ShapeKind, Param])))(
    'paramApplies(%s, %s) is false only for spread without a Spread sentence',
    (kind, param) => {
      const expected = !(param === 'spread' && ['pendulum', 'lorenz', 'cvIn'].includes(kind));
      expect(paramApplies(source(kind), param)).toBe(expected);
    },
  );

  it.each([
    [{ mode: 'free', hz: 0.25 }, '0.25 Hz'],
    [{ mode: 'free', hz: 0.999 }, '1.00 Hz'],
    [{ mode: 'free', hz: 1 }, '1.0 Hz'],
    [{ mode: 'free', hz: 2 }, '2.0 Hz'],
    [{ mode: 'sync', beats: 1.2 }, '1/4'],
    [{ mode: 'sync', beats: 3 }, '1 bar'],
    [{ mode: 'sync', beats: 2 / 3 }, '1/4T'],
    [{ mode: 'sync', beats: 1000 }, '8 bars'],
    [{ mode: 'sync', beats: 0.01 }, '1/32'],
  ] as [Rate, string][])('rateText of %o is %s', (rate, text) => {
    expect(rateText(source('sine', undefined, rate))).toBe(text);
  });

  it('breaks a tie of ratios towards the longer length', () => {
    // sqrt(2 * 4) lies exactly as far (by ratio) from 1/2 as from 1 bar.
    expect(NOTE_LENGTHS[nearestLength(Math.sqrt(8))].label).toBe('1 bar');
    expect(nearestLength(0)).toBe(0);
    expect(nearestLength(Number.NaN)).toBe(0);
  });

  it('draws a shape as one open stroked path with two-decimal coordinates', () => {
    const icon = shapeIcon('square', 24);
    expect(icon).toContain('width="24"');
    expect(icon).toContain('viewBox="0 0 16 16"');
    expect(icon).toContain('d="M1.50 8.00 L1.50 2.50 L8.00 2.50 L8.00 13.50 L14.50 13.50 L14.50 8.00"');
    expect(icon).toContain('fill="none"');
    expect(shapeIcon('sine')).toMatch(/width="16"/);
    expect(shapeIcon('sine').match(/L/g)).toHaveLength(24);
  });
});

describe('output vocabulary', () => {
  const major = { scale: 'major' as const, root: 0 };

  it.each([
    [0.46, major, 5 / 12],
    [0.97, major, 1],
    [-0.02, major, 0],
    [0.5, { scale: 'major' as const, root: 2 }, 2 / 12 + 4 / 12],
    [0.04, { scale: 'scala' as const, root: 0 }, 0],
    [0.06, { scale: 'scala' as const, root: 0, tuning: { name: 't', cents: [100, 1200] } }, 1 / 12],
    [0.6, { scale: 'scala' as const, root: 0, tuning: { name: 't', cents: [700, 0] } }, 7 / 12],
  ])('quantizeVolts(%f, %o) is %f', (v, q, expected) => {
    expect(quantizeVolts(v, q)).toBeCloseTo(expected, 10);
  });

  it('leaves a value alone without a quantizer', () => {
    expect(quantizeVolts(0.123, null)).toBe(0.123);
  });

  it.each([
    [0, 'C4'],
    [-4 / 12, 'A♭3'],
    [6, 'G9'],
    [-6, 'C-1'],
    [1 / 12, 'C♯4'],
    [Number.NaN, 'C4'],
  ])('noteName(%f) is %s', (v, name) => {
    expect(noteName(v)).toBe(name);
  });

  it('names pitch classes of negative values and keeps the fixed sharps and flats', () => {
    expect(pitchClassName(-1 / 12)).toBe('B');
    expect(pitchClassName(3 / 12)).toBe('E♭');
    expect(NOTE_NAMES.join(' ')).toBe('C C♯ D E♭ E F F♯ G A♭ A B♭ B');
  });

  it('numbers degrees of a tuning and lets the next period win near its root', () => {
    const q = { scale: 'scala' as const, root: 0, tuning: { name: 't', cents: [200, 500, 1200] } };
    expect(scaleDegrees(q)).toEqual({ notes: [0, 200 / 1200, 500 / 1200], period: 1 });
    expect(degreeText(0.18, q)).toBe('2 of 3');
    expect(degreeText(0.95, q)).toBe('1 of 3');
    expect(degreeText(-0.6, q)).toBe('3 of 3');
  });

  it.each([
    [0, 'Full'],
    [8, '8-bit (256 levels)'],
    [2, '2-bit (4 levels)'],
  ])('resolution %i reads %s', (bits, text) => {
    expect(resolutionText(bits)).toBe(text);
  });
});
