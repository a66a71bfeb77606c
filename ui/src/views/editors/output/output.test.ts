// The output editor's rules: value texts, pitch-bend clashes, choosing where
// an output goes, typed numbers and the rebuilt histories of its scope.
import { describe, expect, it } from 'vitest';
import { starterPatch } from '../../../model/patch.svelte';
import { degreeText, nearestDegree } from '../../../model/outputVocabulary';
import type { Output, Port } from '../../../model/types';
import { chooseDest, outputValueText, pitchBendClash, rebuildHistories, typedCc, typedChannel, type OutputRoute } from './output';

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
