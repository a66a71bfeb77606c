// Reading Scala tuning files: every failure message, the pitch forms, the
// limits, and the tuning's degrees as the page shows them.
import { describe, expect, it } from 'vitest';
import { parseScala, scalaPitch, tuningDegrees } from './scala';

const scl = (...lines: string[]) => lines.join('\n');

describe('parseScala', () => {
  it.each([
    ['one description line, no count', scl('A tuning'), 'This isn’t a Scala file: it has no notes.'],
    ['only comments', scl('! a.scl', '!', '! nothing'), 'This isn’t a Scala file: it has no notes.'],
    ['a count of 0', scl('x', '0', '100.0'), 'This isn’t a Scala file: the note count is missing.'],
    ['a count that is a word', scl('x', 'twelve', '100.0'), 'This isn’t a Scala file: the note count is missing.'],
    ['a negative count', scl('x', '-3', '100.0'), 'This isn’t a Scala file: the note count is missing.'],
    ['a ratio with a sign', scl('x', '1', '-5'), 'Couldn’t read the note “-5”.'],
    ['the ratio 0/1', scl('x', '1', '0/1'), 'Couldn’t read the note “0/1”.'],
    ['a ratio without a denominator digit', scl('x', '1', '3/'), 'Couldn’t read the note “3/”.'],
    ['a word', scl('x', '2', '100.0', 'abc'), 'Couldn’t read the note “abc”.'],
    ['five counted, four found', scl('x', '5', '100.0', '200.0', '300.0', '2/1'), 'The file says 5 notes but has 4.'],
    ['a period of 0.0', scl('x', '2', '100.0', '0.0'), 'The last note (the period the scale repeats at) needs to be above the root.'],
    ['a negative period', scl('x', '1', '-1200.0'), 'The last note (the period the scale repeats at) needs to be above the root.'],
    // Stored to three decimals, 0.0004 would be a period of 0.
    ['a period that rounds to 0', scl('x', '1', '0.0004'), 'The last note (the period the scale repeats at) needs to be above the root.'],
    // 1200 × log2 of these ratios is infinite, which the patch cannot carry.
    ['an infinitely large ratio', scl('x', '1', '1' + '0'.repeat(400)), `Couldn’t read the note “1${'0'.repeat(400)}”.`],
    ['an infinitely small ratio', scl('x', '1', `1/1${'0'.repeat(400)}`), `Couldn’t read the note “1/1${'0'.repeat(400)}”.`],
    ['cents beyond a 32-bit float', scl('x', '1', '1.0e39'), 'Couldn’t read the note “1.0e39”.'],
  ])('refuses %s', (_case, text, message) => {
    expect(parseScala(text, 'f.scl')).toEqual({ ok: false, message });
  });

  it('reads a twelve-tone file with CRLF, comments and text after the values', () => {
    const text = [
      '! meantone.scl',
      '!',
      ' Quarter-comma meantone ',
      ' 12 ! notes',
      '!',
      ' 76.04900 cents',
      '193.15686',
      '310.26471',
      '5/4',
      '503.42157',
      '',
      '579.46820',
      '696.57843',
      '25/16',
      '889.73529',
      '1006.84314',
      '1082.89214',
      '2/1',
      '3/2',
      'this line is past the count',
    ].join('\r\n');
    const result = parseScala(text, 'meantone.scl');
    expect(result.ok).toBe(true);
    if (!result.ok) return;
    expect(result.tuning.name).toBe('Quarter-comma meantone');
    expect(result.tuning.cents).toHaveLength(12);
    expect(result.tuning.cents[0]).toBe(76.049);
    expect(result.tuning.cents[3]).toBe(386.314);
    expect(result.tuning.cents[11]).toBe(1200);
  });

  it('keeps the first 127 and the last of 200 pitches', () => {
    const pitches = Array.from({ length: 200 }, (_, i) => `${(i + 1) * 10}.0`);
    const result = parseScala(scl('', '200', ...pitches), 'Big.SCL');
    expect(result.ok && result.tuning.cents.length).toBe(128);
    expect(result.ok && result.tuning.cents.slice(-2)).toEqual([1270, 2000]);
    expect(result.ok && result.tuning.name).toBe('Big');
  });

  it.each([
    ['Tuning A.scl', 'Tuning A'],
    ['Tuning A.SCL', 'Tuning A'],
    ['.scl', 'Scala tuning'],
    ['', 'Scala tuning'],
  ])('names a file %j without a description %j', (file, name) => {
    const result = parseScala(scl('   ', '1', '2/1'), file);
    expect(result.ok && result.tuning.name).toBe(name);
  });

  it('rounds halves of a thousandth upwards and never stores -0', () => {
    const result = parseScala(scl('x', '3', '100.0005', '-0.0004', '1200.0'));
    expect(result.ok && result.tuning.cents).toEqual([100.001, 0, 1200]);
    expect(result.ok && Object.is(result.tuning.cents[1], -0)).toBe(false);
  });
});

describe('scalaPitch', () => {
  it.each([
    ['3/2', 701.955],
    ['2', 1200],
    ['2/1', 1200],
    ['100.0', 100],
    ['-5.0', -5],
    ['+1.5e2', 150],
    ['.5', 0.5],
    ['1/2', -1200],
  ])('reads %s as %f cents', (token, cents) => {
    expect(scalaPitch(token)).toBeCloseTo(cents, 3);
  });

  it.each(['-5', '0/1', '1/0', '3/', '/2', '1.2.3', 'abc', '1e3', '1,5', ''])('gives nothing for %j', (token) => {
    expect(scalaPitch(token)).toBeNull();
  });
});

describe('tuningDegrees', () => {
  it('gives the distinct degrees inside the period, ascending', () => {
    expect(tuningDegrees({ name: '', cents: [100, 100, 1300, 1200] })).toEqual({ notes: [0, 100 / 1200], period: 1 });
    expect(tuningDegrees({ name: '', cents: [700, 200, -100, 1200] })).toEqual({
      notes: [0, 200 / 1200, 700 / 1200],
      period: 1,
    });
  });

  it.each([[[100, 0]], [[100, -5]], [[]]])('gives nothing for cents %j', (cents) => {
    expect(tuningDegrees({ name: '', cents })).toBeNull();
  });
});
