// The amount slider's rules: presses, drags, release rounding, keys, the
// live marker, and the gestures on the mounted slider (cancel, double tap).
import { describe, expect, it, vi, afterEach } from 'vitest';
import { cleanup, fireEvent, render } from '@testing-library/svelte';
import { dragValue, fillOf, keyValue, liveMarkerAt, percentFormat, valueAt } from './amount';
import { roundHundredth } from '../../model/rounding';
import SliderHarness from './SliderHarness.test.svelte';

describe('amount arithmetic', () => {
  it.each([
    // x on a 200 px bar from 0, min, value
    [100, -1, 0],
    [200, -1, 1],
    [0, -1, -1],
    [250, -1, 1],
    [0, 0, 0],
    [50, 0, 0.25],
    [-20, 0, 0],
  ] as const)('a press at %i px with min %i gives %d', (x, min, expected) => {
    expect(valueAt(x, 0, 200, min)).toBe(expected);
  });

  it.each([
    [0, 100, -1, false, 1],
    [0, 100, -1, true, 0.2],
    [0.5, 100, -1, false, 1],
    [0, -100, 0, false, 0],
    [0.2, 20, 0, false, 0.3],
  ] as const)('dragging from %d by %i px (min %i, fine %s) gives %d', (start, dx, min, fine, expected) => {
    expect(dragValue(start, dx, 200, min, fine)).toBeCloseTo(expected, 10);
  });

  it.each([
    [-0.125, -0.12],
    [0.125, 0.13],
    [0.333, 0.33],
    [0.285, 0.29],
    [-0.005, 0],
  ])('a release at %d rounds to %d', (value, expected) => {
    expect(roundHundredth(value)).toBe(expected);
  });

  it.each([
    [0.33, 'ArrowRight', false, -1, 0.38],
    [0.33, 'ArrowRight', true, -1, 0.34],
    [0.33, 'ArrowUp', false, -1, 0.38],
    [0.33, 'ArrowDown', true, -1, 0.32],
    [0.98, 'ArrowRight', false, -1, 1],
    [1, 'ArrowRight', false, -1, 1],
    [-0.98, 'ArrowLeft', false, -1, -1],
    [0.02, 'ArrowLeft', false, 0, 0],
    [0.5, 'Backspace', false, -1, 0],
    [0.5, 'Delete', false, -1, 0],
    [0.5, '0', false, -1, 0],
    [0.5, 'a', false, -1, null],
    [0.5, 'Enter', false, -1, null],
  ] as const)('at %d the key %s (Shift %s, min %i) gives %s', (value, key, shift, min, expected) => {
    expect(keyValue(value, key, shift, min)).toBe(expected);
  });

  it.each([
    [-1, 0.25, '+25%'],
    [-1, -0.4, '-40%'],
    [-1, 0, '0%'],
    [-1, 0.125, '+13%'],
    [-1, -0.125, '-12%'],
    [0, 0.5, '50%'],
  ] as const)('with min %i the value %d reads %s', (min, value, text) => {
    expect(percentFormat(min)(value)).toBe(text);
  });

  it('fills from the origin towards the value', () => {
    expect(fillOf(0.5, -1)).toEqual({ left: 0.5, width: 0.25, negative: false });
    expect(fillOf(-0.5, -1)).toEqual({ left: 0.25, width: 0.25, negative: true });
    expect(fillOf(0.5, 0)).toEqual({ left: 0, width: 0.5, negative: false });
  });

  it.each([
    [0.5, -0.5, -1, 0.375],
    [1, 1, -1, 1],
    [3, 0.5, -1, 1],
    [0.5, 1, 0, 0.5],
    [null, 0.5, -1, null],
    [0.5, 0, -1, null],
  ] as const)('live %s on a value of %d (min %i) marks %s', (live, value, min, at) => {
    expect(liveMarkerAt(live, value, min)).toBe(at);
  });
});

describe('the mounted slider', () => {
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  function mount(props: Record<string, unknown> = {}) {
    const onchange = vi.fn();
    const view = render(SliderHarness, { value: 0.4, onchange, ...props });
    const bar = view.getByRole('slider');
    bar.getBoundingClientRect = () => ({ left: 0, right: 200, width: 200, top: 0, bottom: 26, height: 26, x: 0, y: 0, toJSON() {} });
    return { view, bar, onchange };
  }

  const shown = (bar: HTMLElement) => bar.getAttribute('aria-valuetext');

  it('puts the value under a press, follows the drag and rounds at the release', async () => {
    const { bar, onchange } = mount();
    await fireEvent.pointerDown(bar, { pointerId: 1, button: 0, clientX: 150 });
    expect(shown(bar)).toBe('+50%');
    await fireEvent.pointerMove(bar, { pointerId: 1, clientX: 161.3 });
    expect(bar.getAttribute('aria-valuenow')).toBe('61');
    expect(onchange).not.toHaveBeenCalled();
    await fireEvent.pointerUp(bar, { pointerId: 1, clientX: 161.3 });
    expect(onchange).toHaveBeenCalledTimes(1);
    expect(bar.title).toBe('Depth: +61% · drag to set (Shift = fine), double-tap to reset');
  });

  it.each(['pointerCancel', 'lostPointerCapture'] as const)('%s mid-drag restores the earlier value without a change', async (ending) => {
    const { bar, onchange } = mount();
    await fireEvent.pointerDown(bar, { pointerId: 1, button: 0, clientX: 10 });
    await fireEvent.pointerMove(bar, { pointerId: 1, clientX: 30 });
    await fireEvent[ending](bar, { pointerId: 1 });
    expect(shown(bar)).toBe('+40%');
    await fireEvent.pointerUp(bar, { pointerId: 1 });
    expect(onchange).not.toHaveBeenCalled();
  });

  it('shows a middle dot at 0 and a press in the middle sets 0', async () => {
    const { bar } = mount();
    await fireEvent.pointerDown(bar, { pointerId: 1, button: 0, clientX: 100 });
    await fireEvent.pointerUp(bar, { pointerId: 1 });
    expect(bar.textContent?.trim()).toBe('·');
  });

  it('a double tap resets after the press, and keys report their change', async () => {
    vi.useFakeTimers();
    const { bar, onchange } = mount({ min: 0, reset: 0.5, value: 0.2 });
    await fireEvent.pointerDown(bar, { pointerId: 1, button: 0, clientX: 0, timeStamp: 1000 });
    await fireEvent.pointerUp(bar, { pointerId: 1 });
    expect(shown(bar)).toBe('0%');
    await fireEvent.pointerDown(bar, { pointerId: 1, button: 0, clientX: 2, timeStamp: 1200 });
    await vi.runAllTimersAsync();
    expect(shown(bar)).toBe('50%');
    await fireEvent.pointerUp(bar, { pointerId: 1 });
    expect(shown(bar)).toBe('50%');
    onchange.mockClear();
    await fireEvent.keyDown(bar, { key: 'ArrowRight', shiftKey: true });
    expect(shown(bar)).toBe('51%');
    await fireEvent.keyDown(bar, { key: 'x' });
    expect(onchange).toHaveBeenCalledTimes(1);
  });
});
