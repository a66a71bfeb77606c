// Live readouts keep still behind an open modal, so that its blurred backdrop
// is not blurred again on every frame, and show the newest value at once when
// it closes; readouts inside the modal keep moving.
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { cleanup, render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import Harness from './StillHarness.test.svelte';
import { stubLayout } from '../mountStubs';

beforeAll(stubLayout);
afterEach(cleanup);

// What each readout shows, read in the part of the page named `where`.
const readouts = {
  legend: (where: string) => screen.getByTestId(where).querySelector('.legend .figure')!.textContent,
  meter: (where: string) => screen.getByTestId(where).querySelector<HTMLElement>('.fill')!.style.transform,
  'beat lamp': (where: string) => screen.getByTestId(where).querySelector('.lamp')!.classList.contains('lit'),
  beat: (where: string) => screen.getByTestId(where).querySelector('.lamp')!.getAttribute('data-beat'),
  'followed tempo': (where: string) => screen.getByTestId<HTMLElement>(where).querySelector('input')!.value,
  'clock text': (where: string) => screen.getByTestId(where).querySelector('.faint')!.textContent,
};
type Name = keyof typeof readouts;

const read = (names: Name[], where: string) => Object.fromEntries(names.map((name) => [name, readouts[name](where)]));

describe('live readouts and an open modal', () => {
  const panel: Name[] = ['legend', 'meter'];
  const all = Object.keys(readouts) as Name[];
  const bar = all.filter((name) => !panel.includes(name));

  it('keep still behind it, catch up once it closes, and move inside it', () => {
    const state = $state({
      open: false,
      taps: [0.5, 0, 0, 0],
      live: { clock: 119.96 as number | null, clockPlaying: false, beat: 4.05 as number | null },
    });
    render(Harness, { state });
    const before = { ...read(panel, 'behind'), ...read(bar, 'bar') };
    expect(before).toEqual({
      legend: '0.50',
      meter: 'translateX(50%) scaleX(0.25)',
      'beat lamp': true,
      beat: '4.05',
      'followed tempo': '120',
      'clock text': 'from MIDI clock',
    });

    state.open = true;
    flushSync();
    state.taps = [-0.25, 0, 0, 0];
    state.live.clock = 99.54;
    state.live.clockPlaying = true;
    state.live.beat = 4.5;
    flushSync();
    const after = {
      legend: '-0.25',
      meter: 'translateX(37.5%) scaleX(0.125)',
      'beat lamp': false,
      beat: '4.5',
      'followed tempo': '99.5',
      'clock text': 'from MIDI clock, playing',
    };
    expect({ ...read(panel, 'behind'), ...read(bar, 'bar') }).toEqual(before);
    expect(read(panel, 'inside')).toEqual({ legend: after.legend, meter: after.meter });

    state.open = false;
    flushSync();
    expect({ ...read(panel, 'behind'), ...read(bar, 'bar') }).toEqual(after);
  });

  it('show the value they mount with behind an open modal, then keep still', () => {
    const state = $state({ open: true, taps: [1, 0, 0, 0], live: { clock: 120 as number | null, clockPlaying: false, beat: 0 as number | null } });
    render(Harness, { state });
    expect(read(['legend'], 'behind')).toEqual({ legend: '1.00' });
    state.taps = [0.75, 0, 0, 0];
    flushSync();
    expect(read(['legend'], 'behind')).toEqual({ legend: '1.00' });
    expect(read(['legend'], 'inside')).toEqual({ legend: '0.75' });
  });
});
