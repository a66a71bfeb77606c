// The one drawing loop: requests coalesce into one pass per frame, and a
// canvas draws only where it can be seen (on screen, not behind a modal).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type * as DrawLoop from './drawLoop';
import type * as FrameLoop from '../../model/frameLoop';
import type * as Covered from '../dialogs/covered';
import type * as Live from '../../model/live.svelte';

let loop: typeof DrawLoop;
let frameLoop: typeof FrameLoop;
let covered: typeof Covered;
let live: typeof Live;
let frames: (() => void)[];
let observed: ((entries: { target: Element; isIntersecting: boolean }[]) => void) | undefined;

beforeEach(async () => {
  frames = [];
  vi.stubGlobal('requestAnimationFrame', (f: () => void) => frames.push(f));
  vi.stubGlobal(
    'IntersectionObserver',
    class {
      constructor(callback: typeof observed) {
        observed = callback;
      }
      observe() {}
      unobserve() {}
    },
  );
  vi.resetModules();
  loop = await import('./drawLoop');
  frameLoop = await import('../../model/frameLoop');
  covered = await import('../dialogs/covered');
  live = await import('../../model/live.svelte');
});

afterEach(() => vi.unstubAllGlobals());

const runFrames = () => {
  while (frames.length) frames.shift()!();
};

describe('the drawing loop', () => {
  it('draws each asking canvas once in the next frame', () => {
    const log: string[] = [];
    const a = () => log.push('a');
    const b = () => log.push('b');
    loop.requestDraw(a);
    loop.requestDraw(b);
    loop.requestDraw(a);
    expect(frames).toHaveLength(1);
    runFrames();
    expect(log).toEqual(['a', 'b']);
  });

  it('keeps an off-screen canvas waiting until it shows, then draws it once', () => {
    const canvas = document.createElement('canvas');
    const draw = vi.fn();
    loop.watchOnScreen(canvas);
    observed!([{ target: canvas, isIntersecting: false }]);
    loop.requestDraw(draw, canvas);
    loop.requestDraw(draw, canvas);
    runFrames();
    expect(draw).not.toHaveBeenCalled();
    observed!([{ target: canvas, isIntersecting: true }]);
    runFrames();
    expect(draw).toHaveBeenCalledTimes(1);
  });

  it('draws only the canvases inside the latest modal while modals are open', () => {
    const frame = document.createElement('div');
    const behind = frame.appendChild(document.createElement('canvas'));
    const first = document.createElement('div');
    const inFirst = first.appendChild(document.createElement('canvas'));
    const second = document.createElement('div');
    const inSecond = second.appendChild(document.createElement('canvas'));
    const drawn: string[] = [];
    const draws = {
      behind: () => drawn.push('behind'),
      inFirst: () => drawn.push('inFirst'),
      inSecond: () => drawn.push('inSecond'),
    };
    const ask = () => {
      loop.requestDraw(draws.behind, behind);
      loop.requestDraw(draws.inFirst, inFirst);
      loop.requestDraw(draws.inSecond, inSecond);
      runFrames();
    };
    const uncoverFirst = covered.openModal(first);
    ask();
    expect(drawn).toEqual(['inFirst']);
    const uncoverSecond = covered.openModal(second);
    drawn.length = 0;
    ask();
    expect(drawn).toEqual(['inSecond']);
    drawn.length = 0;
    uncoverSecond();
    runFrames();
    expect(drawn).toEqual(['inFirst']);
    drawn.length = 0;
    uncoverFirst();
    runFrames();
    expect(drawn).toEqual(['behind']);
  });

  it('draws a one-off drawing (new size or scheme) under a modal too, but not off screen', () => {
    const canvas = document.createElement('canvas');
    const draw = vi.fn();
    loop.watchOnScreen(canvas);
    covered.openModal(document.createElement('div'));
    loop.requestDraw(draw, canvas, true);
    runFrames();
    expect(draw).toHaveBeenCalledTimes(1);
    observed!([{ target: canvas, isIntersecting: false }]);
    loop.requestDraw(draw, canvas, true);
    runFrames();
    expect(draw).toHaveBeenCalledTimes(1);
  });

  it('forgets a cancelled request, also one that waits', () => {
    const canvas = document.createElement('canvas');
    const draw = vi.fn();
    const uncover = covered.openModal(document.createElement('div'));
    loop.requestDraw(draw, canvas);
    loop.cancelDraw(draw);
    uncover();
    runFrames();
    expect(draw).not.toHaveBeenCalled();
  });

  it('runs the drawing pass and other frame work from one animation frame', () => {
    const log: string[] = [];
    const poll = () => log.push('poll');
    frameLoop.nextFrame(poll);
    loop.requestDraw(() => log.push('draw'));
    frameLoop.nextFrame(poll);
    expect(frames).toHaveLength(1);
    runFrames();
    expect(log).toEqual(['poll', 'draw']);
    runFrames();
    expect(log).toHaveLength(2);
  });

  it('sees live values unless a modal covers every watched canvas on screen', () => {
    const again = vi.fn();
    live.whenLiveSeenAgain(again);
    const behind = document.createElement('canvas');
    loop.watchOnScreen(behind);
    expect(live.liveSeen()).toBe(true);
    const dialog = document.createElement('div');
    const uncover = covered.openModal(dialog);
    expect(live.liveSeen()).toBe(false);
    // A scope inside the dialog (the full-window grid) shows live values,
    // until it is scrolled away.
    const inside = dialog.appendChild(document.createElement('canvas'));
    const stop = loop.watchOnScreen(inside);
    expect(live.liveSeen()).toBe(true);
    observed!([{ target: inside, isIntersecting: false }]);
    expect(live.liveSeen()).toBe(false);
    observed!([{ target: inside, isIntersecting: true }]);
    expect(live.liveSeen()).toBe(true);
    stop();
    expect(live.liveSeen()).toBe(false);
    again.mockClear();
    uncover();
    expect(live.liveSeen()).toBe(true);
    expect(again).toHaveBeenCalled();
  });
});
