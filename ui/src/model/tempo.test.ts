// The tempo rules: a typed tempo when the edit completes, tap tempo, and the
// followed tempo's text.
import { describe, expect, it } from 'vitest';
import { committedTempo, followedTempoText, tapTempo, typingTempo } from './tempo';

describe('typed tempo', () => {
  it.each([
    ['12.6', 20],
    ['145.4', 145],
    ['145.5', 146],
    ['', 120],
    ['abc', 120],
    ['0.4', 120],
    ['1e9', 300],
    ['-5', 20],
    ['-0.2', 120],
    ['  90 ', 90],
  ])('"%s" becomes %i', (text, tempo) => {
    expect(committedTempo(text)).toBe(tempo);
  });

  it.each([
    ['', null],
    ['abc', null],
    ['1e9', 1e9],
    ['97.5', 97.5],
  ])('while typing "%s" the engine follows %s', (text, tempo) => {
    expect(typingTempo(text)).toBe(tempo);
  });
});

describe('tap tempo', () => {
  function tapAll(times: number[]): (number | null)[] {
    const taps: number[] = [];
    return times.map((t) => tapTempo(taps, t));
  }

  it.each([
    ['500 ms apart', [0, 500, 1000, 1500], [null, 120, 120, 120]],
    ['at 0, 500 and 3000 ms', [0, 500, 3000], [null, 120, null]],
    ['100 ms apart', [0, 100, 200], [null, 300, 300]],
    ['4 s apart', [0, 4000, 8000], [null, null, null]],
    ['from the last five taps', [0, 400, 800, 1200, 1600, 2100, 2600], [null, 150, 150, 150, 150, 141, 133]],
    ['2000 ms apart is still counted', [0, 2000], [null, 30]],
  ])('taps %s', (_, times, tempos) => {
    expect(tapAll(times)).toEqual(tempos);
  });
});

describe('followed tempo text', () => {
  it.each([
    [119.96, '120'],
    [99.54, '99.5'],
    [99.55, '99.6'],
    [120, '120'],
    [87.25, '87.3'],
  ])('%d shows %s', (tempo, text) => {
    expect(followedTempoText(tempo)).toBe(text);
  });
});
