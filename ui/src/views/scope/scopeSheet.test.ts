// The scope sheet: one canvas over a list draws each slot at its own place
// (in device pixels), faded as the slot's box would fade a canvas of its own,
// covers only the part of its slots that can be seen, keeps the pixels of a
// slot that did not change and draws the whole sheet afresh when a slot moves
// or goes.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type * as SheetModule from './scopeSheet';

let sheetModule: typeof SheetModule;
let frames: (() => void)[];
let now = 0;
// Tells the sheets' size observers that a size in or around a list changed.
let resized: () => void;

beforeEach(async () => {
  frames = [];
  now = 0;
  vi.stubGlobal('requestAnimationFrame', (f: () => void) => frames.push(f));
  vi.stubGlobal('devicePixelRatio', 2);
  vi.spyOn(performance, 'now').mockImplementation(() => now);
  const observers: (() => void)[] = [];
  resized = () => observers.forEach((observer) => observer());
  vi.stubGlobal(
    'ResizeObserver',
    class {
      constructor(callback: () => void) {
        observers.push(callback);
      }
      observe() {}
      unobserve() {}
      disconnect() {}
    },
  );
  vi.resetModules();
  sheetModule = await import('./scopeSheet');
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  document.body.replaceChildren();
});

const runFrames = () => {
  while (frames.length) frames.shift()!();
};

type Call = { op: string; args: unknown[]; alpha: number };

// A 2D context that records what is drawn: clears and transforms, and the
// slots' pixels set with the largest opacity among them (0..255).
function recordingContext() {
  const calls: Call[] = [];
  const ctx = {
    createImageData: (width: number, height: number) => ({ width, height, data: new Uint8ClampedArray(width * height * 4) }),
    putImageData: (image: ImageData, ...args: number[]) => {
      const [, , , , w, h] = args;
      let alpha = 0;
      for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) alpha = Math.max(alpha, image.data[(y * image.width + x) * 4 + 3]);
      calls.push({ op: 'putImageData', args, alpha });
    },
  } as Record<string, unknown>;
  for (const op of ['setTransform', 'clearRect']) ctx[op] = (...args: unknown[]) => calls.push({ op, args, alpha: 1 });
  return { ctx: ctx as unknown as CanvasRenderingContext2D, calls };
}

function box(element: Element, left: number, top: number, width: number, height: number) {
  element.getBoundingClientRect = () => new DOMRect(left, top, width, height);
}

// A list at (10, 20), 400 by 200, with a sheet canvas in it, placed in `parent`.
function list(parent: Element = document.body) {
  const host = parent.appendChild(document.createElement('div'));
  box(host, 10, 20, 400, 200);
  const canvas = host.appendChild(document.createElement('canvas'));
  const { ctx, calls } = recordingContext();
  canvas.getContext = (() => ctx) as never;
  const sheet = new sheetModule.ScopeSheet();
  sheet.attach(canvas);
  return { host, canvas, sheet, calls };
}

function slot(host: Element, left: number, top: number, width = 56, height = 18) {
  const element = host.appendChild(document.createElement('span'));
  box(element, left, top, width, height);
  return element;
}

const moving = () => Float32Array.from({ length: 1000 }, (_, i) => Math.sin(i / 40));
const level = (v: number) => new Float32Array(1000).fill(v);

// The device-pixel origins at which slots were drawn, in order (a slot's
// pixels are set from the pixel column left of it).
const origins = (calls: Call[]) => calls.filter((c) => c.op === 'putImageData').map((c) => [(c.args[0] as number) + 1, c.args[1]]);
const wholeClears = (calls: Call[], canvas: HTMLCanvasElement) =>
  calls.filter((c) => c.op === 'clearRect' && c.args[0] === 0 && c.args[2] === canvas.width).length;

describe('placing a slot', () => {
  const seen = { left: 10, top: 20, right: 410, bottom: 220 };
  it.each([
    ['inside the sheet', { left: 30.2, top: 25, right: 86.2, bottom: 43 }, 2, { x: 40, y: 10, w: 56, h: 18 }],
    ['at a pixel ratio of 1.5', { left: 30.5, top: 25, right: 86.5, bottom: 43 }, 1.5, { x: 31, y: 8, w: 56, h: 18 }],
    ['half out at the left', { left: -18, top: 25, right: 38, bottom: 43 }, 1, { x: -28, y: 5, w: 56, h: 18 }],
    ['wholly out at the right', { left: 410, top: 25, right: 466, bottom: 43 }, 1, null],
    ['without an area', { left: 30, top: 25, right: 30, bottom: 43 }, 1, null],
  ])('%s', (_, slotBox, ratio, placed) => {
    expect(sheetModule.placeSlot(slotBox, seen, ratio)).toEqual(placed);
  });
});

describe('a scope sheet', () => {
  it('draws each slot at its own device pixels, faded as its box would be', () => {
    const { host, canvas, sheet, calls } = list();
    sheet.place(slot(host, 20, 30), { data: moving(), bipolar: true, dim: false, fade: 1 });
    sheet.place(slot(host, 20, 60), { data: moving(), bipolar: false, dim: true, fade: 0.55 });
    runFrames();
    // Around both slots: from (20, 30) to (76, 78) in the window.
    expect([canvas.style.left, canvas.style.top, canvas.style.width, canvas.style.height]).toEqual(['10px', '10px', '56px', '48px']);
    expect([canvas.width, canvas.height]).toEqual([112, 96]);
    expect(origins(calls)).toEqual([
      [0, 0],
      [0, 60],
    ]);
    // The first line in full, the second dim (45 %) and faded.
    const puts = calls.filter((c) => c.op === 'putImageData');
    expect(puts.map((c) => c.alpha)).toEqual([255, Math.round(255 * 0.45 * 0.55)]);
  });

  it('covers only what can be seen of a list that scrolls, in the list’s scrolled coordinates', () => {
    const { host, canvas, sheet, calls } = list();
    host.style.overflowX = 'auto';
    Object.defineProperties(host, {
      clientWidth: { value: 300 },
      clientHeight: { value: 200 },
      scrollLeft: { value: 500 },
    });
    // Attached again: which elements clip is read at the first drawing after.
    sheet.attach(canvas);
    const shown = slot(host, 200, 30);
    const beyond = slot(host, 320, 30);
    sheet.place(shown, { data: moving(), bipolar: true, dim: false, fade: 1 });
    sheet.place(beyond, { data: moving(), bipolar: true, dim: false, fade: 1 });
    runFrames();
    // The slots span 200 to 376 in the window, the list shows 10 to 310.
    expect([canvas.style.left, canvas.style.width]).toEqual(['690px', '110px']);
    expect(origins(calls)).toEqual([[0, 0]]);
  });

  // A fixed dialog (the full-window grid's) is placed on the window: the
  // panel its element stands in, which clips its own content, cuts none of it.
  it('is not cut by what clips the outside of a fixed dialog it lies in', () => {
    const panel = document.body.appendChild(document.createElement('div'));
    panel.style.overflowX = 'auto';
    panel.style.overflowY = 'auto';
    box(panel, 250, 0, 100, 100);
    Object.defineProperties(panel, { clientWidth: { value: 100 }, clientHeight: { value: 100 } });
    const dialog = panel.appendChild(document.createElement('div'));
    dialog.style.position = 'fixed';
    const { host, canvas, sheet, calls } = list(dialog);
    sheet.place(slot(host, 20, 30), { data: moving(), bipolar: true, dim: false, fade: 1 });
    runFrames();
    expect([canvas.style.left, canvas.style.width, canvas.style.height]).toEqual(['10px', '56px', '18px']);
    expect(origins(calls)).toEqual([[0, 0]]);
  });

  it('keeps a level slot’s pixels, and draws the whole sheet afresh when a slot moves or goes', () => {
    const { host, canvas, sheet, calls } = list();
    const still = slot(host, 20, 30);
    const live = slot(host, 20, 60);
    sheet.place(still, { data: level(0.5), bipolar: true, dim: false, fade: 1 });
    sheet.place(live, { data: moving(), bipolar: true, dim: false, fade: 1 });
    runFrames();
    expect(wholeClears(calls, canvas)).toBe(1);

    calls.length = 0;
    now += 1000;
    sheet.samplesChanged();
    runFrames();
    expect(origins(calls)).toEqual([[0, 60]]);
    expect(wholeClears(calls, canvas)).toBe(0);

    // A row above grew: the still slot moves down in its list.
    calls.length = 0;
    box(still, 20, 100, 56, 18);
    resized();
    runFrames();
    expect(wholeClears(calls, canvas)).toBe(1);
    expect(origins(calls)).toEqual([
      [0, 80],
      [0, 0],
    ]);

    calls.length = 0;
    sheet.remove(live);
    runFrames();
    expect(wholeClears(calls, canvas)).toBe(1);
    expect(canvas.style.top).toBe('80px');
    expect(origins(calls)).toEqual([[0, 0]]);
  });

  it('follows a slot that sticks in place while its list scrolls sideways', () => {
    const { host, canvas, sheet, calls } = list();
    host.style.overflowX = 'auto';
    let scrollLeft = 0;
    Object.defineProperties(host, {
      clientWidth: { value: 400 },
      clientHeight: { value: 200 },
      scrollLeft: { get: () => scrollLeft },
    });
    sheet.attach(canvas);
    const sticky = slot(host, 20, 30);
    sheet.place(sticky, { data: level(0.5), bipolar: true, dim: false, fade: 1 });
    runFrames();
    calls.length = 0;
    // Scrolled by 100: the slot stays where it was in the window.
    scrollLeft = 100;
    host.dispatchEvent(new Event('scroll'));
    runFrames();
    expect(canvas.style.left).toBe('110px');
    expect(origins(calls)).toEqual([[0, 0]]);
  });

  it('moves with its list without drawing again', () => {
    const { host, canvas, sheet, calls } = list();
    const element = slot(host, 20, 30);
    sheet.place(element, { data: level(0.5), bipolar: true, dim: false, fade: 1 });
    runFrames();
    calls.length = 0;
    // The panel around the list scrolled it up by 10 pixels.
    box(host, 10, 10, 400, 200);
    box(element, 20, 20, 56, 18);
    sheet.samplesChanged();
    runFrames();
    expect(canvas.style.top).toBe('10px');
    expect(calls.filter((c) => c.op === 'putImageData' || c.op === 'clearRect')).toEqual([]);
  });

  it('measures its slots again once a side panel’s slide has ended', async () => {
    const { holdResizes, releaseResizes } = await import('./resize');
    const { host, canvas, sheet, calls } = list();
    const element = slot(host, 20, 30);
    sheet.place(element, { data: moving(), bipolar: true, dim: false, fade: 1 });
    runFrames();
    holdResizes();
    box(element, 20, 60, 56, 18);
    resized();
    calls.length = 0;
    now += 1000;
    sheet.samplesChanged();
    runFrames();
    expect(canvas.style.top).toBe('10px');
    expect(origins(calls)).toEqual([[0, 0]]);
    calls.length = 0;
    releaseResizes();
    runFrames();
    expect(wholeClears(calls, canvas)).toBe(1);
    expect(canvas.style.top).toBe('40px');
  });

  it('spreads the drawing of new samples over the frames of a column’s time', () => {
    const { host, sheet, calls } = list();
    for (let row = 0; row < 8; row++) sheet.place(slot(host, 20, 20 + row * 20, 80), { data: moving(), bipolar: true, dim: false, fade: 1 });
    runFrames();
    // 80 CSS pixels over 4 s: a column every 50 ms; a quarter of the slots
    // is due every 12.5 ms, each slot once.
    const drawn: unknown[] = [];
    for (let step = 0; step < 4; step++) {
      calls.length = 0;
      now += 12.5;
      sheet.samplesChanged();
      runFrames();
      expect(origins(calls)).toHaveLength(2);
      drawn.push(...origins(calls).map(String));
    }
    expect(new Set(drawn).size).toBe(8);
  });

  it('draws new samples once they move a line by a whole pixel column', () => {
    const { host, sheet, calls } = list();
    sheet.place(slot(host, 20, 30, 80), { data: moving(), bipolar: true, dim: false, fade: 1 });
    runFrames();
    calls.length = 0;
    // 80 CSS pixels over 4 s: a column every 50 ms.
    now += 30;
    sheet.samplesChanged();
    runFrames();
    expect(origins(calls)).toEqual([]);
    now += 30;
    sheet.samplesChanged();
    runFrames();
    expect(origins(calls)).toEqual([[0, 0]]);
  });
});
