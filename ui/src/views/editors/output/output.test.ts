// The output editor's rules: value texts, pitch-bend clashes, choosing where
// an output goes, typed numbers, the quantizer's choices (sample rate, scale,
// a Scala file) and the rebuilt histories of its scope.
import { describe, expect, it } from 'vitest';
import { starterPatch } from '../../../model/patch.svelte';
import { degreeText, nearestDegree } from '../../../model/outputVocabulary';
import { SCALA_NO_COUNT } from '../../../model/scala';
import type { Output, Port, Quantize } from '../../../model/types';
import {
  chooseDest,
  holdOf,
  outputValueText,
  pitchBendClash,
  rebuildHistories,
  scalaLoaded,
  scaleChosen,
  typedCc,
  typedChannel,
  voltsOf,
  voltsValue,
  type OutputRoute,
} from './output';

const ch = (index: number): Port => ({ type: 'channel', index });
const base = starterPatch().outputs[0];
const out = (over: Partial<Output>): Output => ({ ...base, ...over });

describe('value text', () => {
  it.each([
    ['bend at 0.5', out({ message: 'bend' }), 0.5, '0'],
    ['bend at 1', out({ message: 'bend' }), 1, '8191'],
    ['bend at 0', out({ message: 'bend' }), 0, '-8192'],
    ['pressure', out({ message: 'pressure' }), 1, '127'],
    ['a CV', out({ dest: { kind: 'cv', port: ch(0) } }), 0.5, '0.00 V'],
    ['a CV in C major', out({ dest: { kind: 'cv', port: ch(0) }, volts: [0, 1], quantize: { scale: 'major', root: 0 } }), 0.46, '0.42 V · F'],
    [
      'notes in a Scala tuning',
      out({ dest: { kind: 'midiNote' }, volts: [0, 1], quantize: { scale: 'scala', root: 0, tuning: { name: 't', cents: [400, 700, 1200] } } }),
      0.5,
      'note 3 of 3 · G4',
    ],
    ['a gate', out({ dest: { kind: 'gate', port: ch(0) }, threshold: 0.3 }), 0.31, 'High'],
  ])('%s', (_, output, v, text) => expect(outputValueText(output, v, degreeText)).toBe(text));
});

describe('pitch-bend clash', () => {
  it('names the first other enabled output bending or playing notes on the channel', () => {
    const patch = starterPatch();
    patch.outputs[0].message = 'bend';
    expect(pitchBendClash(patch, 0)).toBeNull();
    patch.outputs[3] = { ...patch.outputs[3], enabled: true, dest: { kind: 'midiNote' } };
    expect(pitchBendClash(patch, 0)).toBe(3);
    patch.outputs[3].channel = 2;
    expect(pitchBendClash(patch, 0)).toBeNull();
    patch.outputs[1].message = 'bend';
    expect(pitchBendClash(patch, 0)).toBe(1);
  });
});

describe('choosing where it goes', () => {
  it.each([
    [[-5, 5], [-1, 1]],
    [[-2, 2], [-2, 2]],
  ])('MIDI notes from volts %j keep %j', (volts, after) => {
    const patch = starterPatch();
    patch.outputs[0].volts = volts as [number, number];
    expect(chooseDest(patch, 0, 'midiNote', [])).toBe('changed');
    expect(patch.outputs[0].volts).toEqual(after);
    expect(chooseDest(patch, 0, 'midiNote', [])).toBe('same');
  });

  const ports = [0, 1, 2, 3].map((i) => ({ port: ch(i), label: `Out ${i + 1}`, cv: true, gate: i < 2 }));
  it('takes the first free able port, or the first when all are taken, and nothing without one', () => {
    const patch = starterPatch();
    patch.outputs[0].dest = { kind: 'cv', port: ch(0) };
    patch.outputs[1].dest = { kind: 'cv', port: ch(1) };
    expect(chooseDest(patch, 2, 'cv', ports)).toBe('changed');
    expect(patch.outputs[2].dest).toEqual({ kind: 'cv', port: ch(2) });
    expect(chooseDest(patch, 3, 'gate', ports)).toBe('changed');
    expect(patch.outputs[3].dest).toEqual({ kind: 'gate', port: ch(0) });
    expect(chooseDest(patch, 4, 'cv', [])).toBe('noPort');
    expect(patch.outputs[4].dest).toEqual({ kind: 'midi' });
  });
});

describe('typed numbers', () => {
  it.each([
    ['0', 0],
    ['17', 15],
    ['3.4', 2],
    ['abc', 0],
  ])('channel %s stores %d', (text, channel) => expect(typedChannel(text)).toBe(channel));

  it.each([
    ['40', true, 31],
    ['40', false, 40],
    ['200', false, 127],
    ['-3', false, 0],
  ])('CC %s (14-bit %s) stores %d', (text, fine, cc) => expect(typedCc(text, fine)).toBe(cc));
});

describe("the quantizer's choices", () => {
  const just = { name: 'Just', cents: [386.3, 701.96, 1200] };

  it.each([
    ['', null],
    ['0.5', 0.5],
    ['4', 4],
  ])('sample rate %j holds %j', (value, hold) => expect(holdOf(value)).toBe(hold));

  it.each<[string, Quantize | null, string, Quantize | null]>([
    ['off drops the quantizer', { scale: 'major', root: 3 }, 'off', null],
    ['a first scale starts on C', null, 'minor', { scale: 'minor', root: 0 }],
    ['a new scale keeps the root', { scale: 'major', root: 3 }, 'minor', { scale: 'minor', root: 3 }],
    ['a new scale keeps a loaded tuning', { scale: 'scala', root: 2, tuning: just }, 'major', { scale: 'major', root: 2, tuning: just }],
  ])('%s', (_, previous, value, after) => expect(scaleChosen(previous, value)).toEqual(after));

  it('loads a Scala file over the same root, and names the fault of one that is not', () => {
    const text = '! just.scl\nJust\n3\n386.3\n701.96\n2/1\n';
    expect(scalaLoaded({ scale: 'major', root: 5 }, text, 'just.scl')).toEqual({ ok: true, quantize: { scale: 'scala', root: 5, tuning: just } });
    expect(scalaLoaded(null, text, 'just.scl')).toMatchObject({ ok: true, quantize: { root: 0 } });
    expect(scalaLoaded({ scale: 'major', root: 5 }, 'Just\n', 'bad.scl')).toEqual({ ok: false, message: SCALA_NO_COUNT });
  });

  it('reads back the range it writes', () => {
    expect(voltsValue([-5, 5])).toBe('-5,5');
    expect(voltsOf(voltsValue([-5, 5]))).toEqual([-5, 5]);
    expect(voltsOf('0,10')).toEqual([0, 10]);
  });
});

describe('rebuilt histories', () => {
  it('sums the routed taps with the offset and quantizes the output history', () => {
    const output = out({ dest: { kind: 'cv', port: ch(0) }, volts: [0, 1], offset: 0.5, bipolar: true, quantize: { scale: 'major', root: 0 } });
    const routes: OutputRoute[] = [{ from: 0, tap: 0, to: 'output', index: 0, amount: 0.5 }];
    const taps = Float32Array.from([1, -1, 0.2]);
    const own = Float32Array.from([0.46, 0.97, 0]);
    const input = new Float32Array(3);
    const drawn = new Float32Array(3);
    rebuildHistories(output, routes, () => taps, own, output.quantize, { notes: [0, 2, 4, 5, 7, 9, 11].map((s) => s / 12), period: 1 }, nearestDegree, input, drawn);
    expect(Array.from(input)).toEqual([1, 0.5, expect.closeTo(0.8, 5)]);
    expect(drawn[0]).toBeCloseTo(5 / 12, 5);
    expect(drawn[1]).toBeCloseTo(1, 5);
  });
});
