// The live marker's place: centred on its fraction of the bar, on a whole
// device pixel, inside the bar at either end; and it keeps still behind an
// open modal, catching up when the modal closes.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { markerOffset } from './liveMarker';
import { openModal } from '../dialogs/covered';
import SliderHarness from './SliderHarness.test.svelte';

describe('the live marker', () => {
  it.each([
    // at, inner width, device pixel ratio, left edge in CSS pixels
    [0.375, 200, 1, 74],
    [0.5, 61, 1, 30],
    [0.3, 101, 1, 29],
    [0.3, 101, 2, 29.5],
    [0.3, 101, 1.5, 44 / 1.5],
    [0, 200, 1, 0],
    [0.002, 200, 2, 0],
    [1, 200, 1, 198],
    [1, 200.6, 2, 397 / 2],
  ])('at %d of %d px with %d device pixels per pixel stands at %d px', (at, width, ratio, left) => {
    expect(markerOffset(at, width, ratio)).toBeCloseTo(left, 10);
  });

  describe('on a mounted slider', () => {
    const ends: (() => void)[] = [];
    beforeEach(() => {
      vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(200);
    });
    afterEach(() => {
      ends.splice(0).forEach((end) => end());
      vi.restoreAllMocks();
      cleanup();
    });

    const mount = (live: number) => {
      const view = render(SliderHarness, { value: 1, live });
      const marker = () => view.container.querySelector<HTMLElement>('.live')!.style.transform;
      return { view, marker };
    };

    it('follows the live value, and keeps still behind an open modal until it closes', async () => {
      const { view, marker } = mount(0.5);
      expect(marker()).toBe('translateX(149px)');
      await view.rerender({ live: -0.5 });
      expect(marker()).toBe('translateX(49px)');
      const close = openModal(document.createElement('div'));
      ends.push(close);
      await view.rerender({ live: 0 });
      flushSync();
      expect(marker()).toBe('translateX(49px)');
      close();
      expect(marker()).toBe('translateX(99px)');
    });

    it('moves inside the open modal that holds it', async () => {
      const { view, marker } = mount(0.5);
      ends.push(openModal(view.container));
      await view.rerender({ live: -0.5 });
      expect(marker()).toBe('translateX(49px)');
    });
  });
});
