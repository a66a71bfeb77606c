// The double-tap gesture: time and distance limits, ignored presses, a third
// quick press starting a new pair, and a replaced action.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TapMemory, doubleTap } from './doubleTap';

describe('TapMemory', () => {
  it.each([
    ['300 ms and 10 px apart', 300, 10, true],
    ['300 ms and 30 px apart', 300, 30, false],
    ['400 ms apart', 400, 0, false],
    ['349 ms and 23 px apart', 349, 23, true],
    ['350 ms apart', 350, 0, false],
  ])('two presses %s: reset %s', (_, dt, dx, resets) => {
    const memory = new TapMemory();
    expect(memory.press(1000, 0, 0)).toBe(false);
    expect(memory.press(1000 + dt, dx, 0)).toBe(resets);
  });

  it('a third quick press starts a new pair', () => {
    const memory = new TapMemory();
    memory.press(0, 0, 0);
    expect(memory.press(100, 0, 0)).toBe(true);
    expect(memory.press(200, 0, 0)).toBe(false);
    expect(memory.press(300, 0, 0)).toBe(true);
  });
});

describe('doubleTap on an element', () => {
  afterEach(() => vi.useRealTimers());

  function press(element: Element, timeStamp: number, button = 0) {
    const event = new MouseEvent('pointerdown', { button, clientX: 5, clientY: 5 });
    Object.defineProperty(event, 'timeStamp', { value: timeStamp });
    element.dispatchEvent(event);
  }

  it('runs the latest action after the press, ignores other buttons and disabled elements', async () => {
    vi.useFakeTimers();
    const button = document.createElement('button');
    const first = vi.fn();
    const second = vi.fn();
    const gesture = doubleTap(button, first);
    press(button, 0);
    press(button, 100, 2);
    gesture.update(second);
    press(button, 150);
    expect(second).not.toHaveBeenCalled();
    await vi.runAllTimersAsync();
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);

    button.disabled = true;
    press(button, 1000);
    press(button, 1100);
    await vi.runAllTimersAsync();
    expect(second).toHaveBeenCalledTimes(1);

    button.disabled = false;
    gesture.destroy();
    press(button, 2000);
    press(button, 2100);
    await vi.runAllTimersAsync();
    expect(second).toHaveBeenCalledTimes(1);
  });
});
