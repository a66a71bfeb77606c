// Resize batching: size changes during a side panel's slide are collected and
// each canvas redraws once, at its final size, when the slide ends.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { holdResizes, releaseResizes, watchSize } from './resize';

type Callback = (entries: { contentRect: { width: number; height: number } }[]) => void;
const observers: Callback[] = [];

class FakeObserver {
  constructor(private readonly callback: Callback) {}
  observe() {
    observers.push(this.callback);
  }
  disconnect() {
    observers.splice(observers.indexOf(this.callback), 1);
  }
}

const resize = (width: number) => observers.forEach((callback) => callback([{ contentRect: { width, height: 50 } }]));

afterEach(() => {
  vi.unstubAllGlobals();
  observers.length = 0;
});

describe('watchSize', () => {
  it('redraws at once, or once per canvas at the release while held, at the last size', () => {
    vi.stubGlobal('ResizeObserver', FakeObserver);
    const first = vi.fn();
    const second = vi.fn();
    const stopFirst = watchSize(document.createElement('canvas'), first);
    watchSize(document.createElement('canvas'), second);
    resize(100);
    expect(first).toHaveBeenLastCalledWith(100, 50);
    first.mockClear();
    second.mockClear();

    holdResizes();
    resize(120);
    resize(160);
    resize(200);
    expect(first).not.toHaveBeenCalled();
    releaseResizes();
    expect(first.mock.calls).toEqual([[200, 50]]);
    expect(second.mock.calls).toEqual([[200, 50]]);

    holdResizes();
    resize(220);
    stopFirst();
    releaseResizes();
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).toHaveBeenCalledTimes(2);
  });
});
