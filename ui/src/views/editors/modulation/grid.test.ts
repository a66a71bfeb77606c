// The modulation grid, mounted: each cell shows the amount of its own route,
// follows changes to that route, and marks its tap's live value only while
// it has a route.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import ModulationGrid from './ModulationGrid.svelte';
import { patchStore } from '../../../model/patch.svelte';
import { liveStore } from '../../../model/live.svelte';
import { paramLabel, sourceTitle, tapTitle } from '../../../model/vocabulary';
import type { Route } from '../../../model/types';
import { setCell } from './modulation';

function mount(routes: Route[]) {
  patchStore.sources.forEach((s, i) => (s.enabled = i < 3));
  patchStore.routes = routes;
  const view = render(ModulationGrid, { param: 'rate', opened: new Set<number>(), ontogglesource: () => {} });
  const cell = (s: number, t: number, c: number) =>
    view.getByRole('slider', { name: `${tapTitle(s, t)} → ${sourceTitle(c)} ${paramLabel(c, 'rate')}` });
  const markers = () => [...view.container.querySelectorAll('[role="slider"]')].filter((e) => e.querySelector('.live'));
  return { cell, markers };
}

// jsdom lays nothing out: every bar is 200 pixels wide inside.
beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(200);
});

afterEach(() => {
  vi.restoreAllMocks();
  cleanup();
  liveStore.taps[0][0] = 0;
});

describe('the modulation grid', () => {
  it('shows each route in its own cell and follows its amount', () => {
    const { cell } = mount([
      { from: 0, tap: 0, to: 'source', index: 1, param: 'rate', amount: 0.5 },
      { from: 2, tap: 0, to: 'source', index: 0, param: 'phase', amount: 0.7 },
    ]);
    expect(cell(0, 0, 1).getAttribute('aria-valuenow')).toBe('50');
    expect(cell(2, 0, 0).getAttribute('aria-valuenow')).toBe('0');
    (patchStore.routes[0] as Route).amount = -0.3;
    flushSync();
    expect(cell(0, 0, 1).getAttribute('aria-valuenow')).toBe('-30');
    setCell(patchStore, 1, 0, 2, 'rate', 0.2);
    flushSync();
    expect(cell(1, 0, 2).getAttribute('aria-valuenow')).toBe('20');
    setCell(patchStore, 0, 0, 1, 'rate', 0);
    flushSync();
    expect(cell(0, 0, 1).getAttribute('aria-valuenow')).toBe('0');
  });

  it('marks the live value only in cells with a route, and moves the mark with it', () => {
    liveStore.taps[0][0] = 0.5;
    const { cell, markers } = mount([{ from: 0, tap: 0, to: 'source', index: 1, param: 'rate', amount: 1 }]);
    expect(markers()).toEqual([cell(0, 0, 1)]);
    // Moved by a transform, its 2 pixels centred on the place: 0.75 and 0.25
    // of the bar's inner width (200 px here).
    const placed = () => (cell(0, 0, 1).querySelector('.live') as HTMLElement).style.transform;
    expect(placed()).toBe('translateX(149px)');
    liveStore.taps[0][0] = -0.5;
    flushSync();
    expect(placed()).toBe('translateX(49px)');
    setCell(patchStore, 0, 0, 2, 'rate', 1);
    flushSync();
    expect(markers()).toEqual([cell(0, 0, 1), cell(0, 0, 2)]);
    setCell(patchStore, 0, 0, 1, 'rate', 0);
    flushSync();
    expect(markers()).toEqual([cell(0, 0, 2)]);
  });

  it.each([
    { amount: 0, shown: '·', titled: 'none' },
    { amount: 0.5, shown: '50', titled: '50%' },
    { amount: -0.25, shown: '-25', titled: '-25%' },
  ])('shows $amount as "$shown" and words it "$titled" in the title', ({ amount, shown, titled }) => {
    const { cell } = mount(amount === 0 ? [] : [{ from: 0, tap: 0, to: 'source', index: 1, param: 'rate', amount }]);
    const name = `${tapTitle(0, 0)} → ${sourceTitle(1)} ${paramLabel(1, 'rate')}`;
    expect(cell(0, 0, 1).textContent!.trim()).toBe(shown);
    expect(cell(0, 0, 1).getAttribute('title')).toBe(`${name}: ${titled} · drag to set (Shift = fine), double-tap to reset`);
  });
});
