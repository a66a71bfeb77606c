// The tap meter writes its fill only when an edge of the fill moves by a
// device pixel: live readouts come on every frame and most move a meter by
// less than that.
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { cleanup, render } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import TapMeter from './TapMeter.svelte';
import { stubLayout } from '../mountStubs';

// Every observed element is 100 CSS pixels wide.
class HundredPixelObserver {
  constructor(private readonly report: ResizeObserverCallback) {}
  observe(element: Element) {
    this.report([{ target: element, contentRect: { width: 100, height: 6 } } as never], this as never);
  }
  unobserve() {}
  disconnect() {}
}

beforeAll(() => {
  stubLayout();
  vi.stubGlobal('ResizeObserver', HundredPixelObserver);
});

afterEach(() => {
  cleanup();
  vi.stubGlobal('devicePixelRatio', 1);
});

// Mounts a meter at `values[0]`, then sets each later value in turn; returns
// how many times the fill's style was written and the transform it ends with.
async function writesAcross(values: number[], bipolar: boolean) {
  const view = render(TapMeter, { value: values[0], bipolar, colour: '10, 20, 30' });
  const fill = view.container.querySelector<HTMLElement>('.fill')!;
  const write = vi.spyOn(fill.style, 'setProperty');
  for (const value of values.slice(1)) {
    await view.rerender({ value });
    flushSync();
  }
  return { writes: write.mock.calls.length, transform: fill.style.transform };
}

describe('the tap meter', () => {
  it.each([
    // A bipolar meter of 100 px: 0.01 is half a pixel.
    ['moves under a pixel', [0.5, 0.503, 0.497, 0.505], true, 1, 0, 'translateX(50%) scaleX(0.25)'],
    ['crosses pixel edges', [0.5, 0.52, 0.54, 0.56], true, 1, 3, 'translateX(50%) scaleX(0.28)'],
    ['a negative value', [-0.5, -0.508], true, 1, 0, 'translateX(25%) scaleX(0.25)'],
    // Unipolar: 0.004 is 0.4 px at 1 device pixel a CSS pixel, 0.8 at 2.
    ['a unipolar move under a pixel', [0.3, 0.304], false, 1, 0, 'translateX(0%) scaleX(0.3)'],
    ['the same move on a 2× screen', [0.3, 0.306], false, 2, 1, 'translateX(0%) scaleX(0.305)'],
  ])('%s', async (_, values, bipolar, ratio, expected, transform) => {
    vi.stubGlobal('devicePixelRatio', ratio);
    const { writes, transform: shown } = await writesAcross(values, bipolar);
    expect(writes).toBe(expected);
    expect(shown).toBe(transform);
  });
});
