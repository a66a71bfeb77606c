// A scope sheet: one canvas that draws the small scopes of a whole list, each
// at the place of its row's empty slot, instead of one canvas per row. Every
// canvas is a layer of its own in the browser's compositor, and the layers of
// a list's canvases (up to 16 sources and 64 outputs) cost more each frame
// than their drawing. The sheet lies over the list (absolutely placed in it,
// under no pointer) and covers only the part of its slots that can be seen,
// so a long strip scrolled sideways needs no canvas wider than its view, and
// the rows' texts beside the slots are never under it.
//
// Each pass measures where the list and what clips it are (rectangles of a
// laid-out page, cheap to read in the animation frame); where the slots lie
// in the list is measured again only after a size in or around the list
// changed, a slot came or went (a row moves in its list only with such a
// change) or the list scrolled. A slot is drawn as a canvas of its own would be drawn: at its own device-pixel origin, its
// histories scaled to its size, clipped to it, faded by the slot's opacity.
// A slot whose histories stay level at the values it was drawn at keeps its
// pixels; anything that moves a slot or the sheet draws them all again.
import { getContext, setContext } from 'svelte';
import { intersect, type Box } from '../dialogs/covered';
import { cancelDraw, requestDraw, watchOnScreen } from './drawLoop';
import { afterResizes, watchPixelRatio } from './resize';
import { rgbOf, themeColour } from './canvas';
import { drawLine, LinePixels } from './lineRaster';
import { columnTime, levelsOf, lineWidth, linePoints, marginOf, sameLevels, scopeRange, type History } from './scopeDraw';

// What one slot shows: as the scope component's inputs of the same names,
// and `fade`, the opacity the slot would give a canvas of its own.
export interface SlotScope {
  data: History;
  bipolar: boolean;
  dim: boolean;
  fade: number;
}

// The nearest whole number of device pixels (a half up). Plain arithmetic:
// the page's rounding of shown numbers clears binary noise through a text,
// which would cost more than the rest of a pass with a few hundred of them.
const devicePixels = (x: number): number => Math.floor(x + 0.5);

// The groups a list's slots take turns in, drawing new samples.
const SPREAD = 4;

// Where a slot is drawn: its device-pixel origin in the sheet's backing store
// and its size in CSS pixels.
export interface Placement {
  x: number;
  y: number;
  w: number;
  h: number;
}

export function isEmpty(box: Box): boolean {
  return box.right <= box.left || box.bottom <= box.top;
}

// The placement of a slot whose box (viewport coordinates) is `slot` on a
// sheet whose top left corner is at `origin`, at `ratio` device pixels per
// CSS pixel; null when the slot has no area or lies outside `seen`.
export function placeSlot(slot: Box, seen: Box, ratio: number): Placement | null {
  const w = slot.right - slot.left;
  const h = slot.bottom - slot.top;
  if (w <= 0 || h <= 0 || isEmpty(intersect(slot, seen))) return null;
  return { x: devicePixels((slot.left - seen.left) * ratio), y: devicePixels((slot.top - seen.top) * ratio), w, h };
}

const samePlacement = (a: Placement | null, b: Placement | null) =>
  a === b || (a !== null && b !== null && a.x === b.x && a.y === b.y && a.w === b.w && a.h === b.h);

interface Slot {
  scope: SlotScope;
  // Where it was drawn last (null: not drawn, or outside the sheet).
  drawn: Placement | null;
  // Its histories' levels when drawn while level.
  levels: number[] | null;
  // It must be drawn again whatever its samples (its inputs changed).
  due: boolean;
  // When it was drawn last (performance.now()).
  drawnAt: number;
  // Its box in the list's scrolled content, as last measured.
  offset: Box;
  // Where it lies on the sheet now (null: not on it).
  placement: Placement | null;
}

// The padding box of an element, the part its overflow clips to.
function paddingBox(element: Element): Box {
  const rect = element.getBoundingClientRect();
  const left = rect.left + element.clientLeft;
  const top = rect.top + element.clientTop;
  return { left, top, right: left + element.clientWidth, bottom: top + element.clientHeight };
}

const EMPTY: Box = { left: 0, top: 0, right: 0, bottom: 0 };

const boxOf = (rect: DOMRect): Box => ({ left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom });

// The element and its ancestors that clip what they hold (scroll or hide
// their overflow), the nearest first. Nothing outside a fixed element (a
// modal's dialog) clips it: it is placed on the window.
const CLIPPING = new Set(['auto', 'scroll', 'hidden', 'clip']);
function clippers(element: Element): Element[] {
  const found: Element[] = [];
  for (let at: Element | null = element; at && at !== document.documentElement; at = at.parentElement) {
    const style = getComputedStyle(at);
    if (CLIPPING.has(style.overflowX) || CLIPPING.has(style.overflowY)) found.push(at);
    if (style.position === 'fixed') break;
  }
  return found;
}

export class ScopeSheet {
  #canvas: HTMLCanvasElement | null = null;
  #host: HTMLElement | null = null;
  // Found at the first drawing, not while the list mounts: reading an
  // element's computed style in the middle of a mount makes the browser work
  // out the styles of the whole page built so far, once per sheet, where the
  // first frame works them out once anyway.
  #clippers: Element[] | null = null;
  #followClippers: (() => void) | null = null;
  readonly #slots = new Map<Element, Slot>();
  // The sheet's box in its host's coordinates, as last set.
  #style = '';
  // Every slot must be drawn again on a cleared sheet.
  #allDue = true;
  // The slots' offsets in the list hold.
  #measured = false;
  // What the slots' placements were worked out from: the list's place and
  // clip, the pixel ratio and which slots there were (counted up on every
  // change of them).
  #geometry = '';
  #generation = 0;
  #observer: ResizeObserver | null = null;
  // The image each slot's line is drawn in, one after the other.
  readonly #pixels = new LinePixels();

  // Follows the canvas given (absolutely placed in its parent, the list,
  // which must be a positioned element); returns the function that stops.
  attach(canvas: HTMLCanvasElement): () => void {
    const host = canvas.parentElement;
    if (!host) throw new Error('A scope sheet needs the list it lies over');
    this.#canvas = canvas;
    this.#host = host;
    this.#clippers = null;
    this.#allDue = true;
    this.#measured = false;
    this.#geometry = '';
    this.#style = '';
    const changed = () => this.#redrawAll();
    // A side panel's slide holds resizes: the slots are measured again once
    // it has ended.
    const resized = () => afterResizes(this.#resized);
    const stops: (() => void)[] = [watchOnScreen(host), watchPixelRatio(resized)];
    if (typeof ResizeObserver !== 'undefined') {
      this.#observer = new ResizeObserver(resized);
      for (const element of [host, ...this.#slots.keys()]) this.#observer.observe(element);
      stops.push(() => this.#observer?.disconnect());
    }
    // The clippers' sizes and scrolling, once the first drawing has found
    // them. A scroll moves the sheet, and may move a slot within the list
    // (one in a row head that sticks while the list scrolls sideways).
    this.#followClippers = () => {
      this.#followClippers = null;
      const found = (this.#clippers = clippers(host));
      for (const clipper of found) {
        if (clipper !== host) this.#observer?.observe(clipper);
        clipper.addEventListener('scroll', this.#resized, { passive: true });
        stops.push(() => clipper.removeEventListener('scroll', this.#resized));
      }
    };
    if (typeof MutationObserver !== 'undefined') {
      const scheme = new MutationObserver(changed);
      scheme.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
      stops.push(() => scheme.disconnect());
    }
    this.#redrawAll();
    return () => {
      for (const stop of stops) stop();
      cancelDraw(this.draw);
      this.#followClippers = null;
      this.#clippers = null;
      this.#observer = null;
      this.#canvas = null;
      this.#host = null;
    };
  }

  // Shows `scope` in the slot `element` (added, or with new inputs).
  place(element: Element, scope: SlotScope): void {
    const slot = this.#slots.get(element);
    if (slot) {
      slot.scope = scope;
      slot.due = true;
    } else {
      this.#slots.set(element, { scope, drawn: null, levels: null, due: true, drawnAt: -Infinity, offset: EMPTY, placement: null });
      this.#observer?.observe(element);
      this.#measured = false;
      this.#generation += 1;
    }
    this.#request(true);
  }

  remove(element: Element): void {
    if (!this.#slots.delete(element)) return;
    this.#generation += 1;
    this.#observer?.unobserve(element);
    this.#redrawAll();
  }

  // The histories hold new samples.
  samplesChanged(): void {
    this.#request(false);
  }

  readonly #resized = () => {
    this.#measured = false;
    this.#redrawAll();
  };

  #redrawAll() {
    this.#allDue = true;
    this.#request(true);
  }

  // A drawing that happens once (a slot, the size, the place or the scheme
  // changed) is drawn under a modal's backdrop too, as a scope's is.
  #request(evenCovered: boolean) {
    if (this.#host) requestDraw(this.draw, this.#host, evenCovered);
  }

  readonly draw = (): void => {
    const canvas = this.#canvas;
    const host = this.#host;
    if (!canvas || !host) return;
    this.#followClippers?.();
    const ratio = (typeof window !== 'undefined' && window.devicePixelRatio) || 1;
    const hostRect = host.getBoundingClientRect();
    // The origin of the list's scrolled content, in the window.
    const x0 = hostRect.left + host.clientLeft - host.scrollLeft;
    const y0 = hostRect.top + host.clientTop - host.scrollTop;
    if (!this.#measured) {
      for (const [element, slot] of this.#slots) {
        const rect = element.getBoundingClientRect();
        slot.offset = { left: rect.left - x0, top: rect.top - y0, right: rect.right - x0, bottom: rect.bottom - y0 };
      }
      this.#measured = true;
      this.#generation += 1;
    }
    let clip: Box = intersect(boxOf(hostRect), { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight });
    for (const clipper of this.#clippers ?? []) clip = intersect(clip, paddingBox(clipper));
    const geometry = [x0, y0, ratio, clip.left, clip.top, clip.right, clip.bottom, this.#generation].join(' ');
    if (geometry !== this.#geometry) {
      this.#geometry = geometry;
      this.#place(canvas, clip, x0, y0, ratio);
    }
    const ctx = canvas.getContext('2d');
    if (!ctx) return;

    const all = this.#allDue;
    const now = performance.now();
    this.#allDue = false;
    // The sheet sets pixels and never transforms: its coordinates are its
    // backing store's.
    if (all) ctx.clearRect(0, 0, canvas.width, canvas.height);
    let ordinal = 0;
    for (const slot of this.#slots.values()) {
      const placement = slot.placement;
      slot.drawn = placement;
      if (!placement) continue;
      ordinal += 1;
      const histories = [slot.scope.data];
      const column = columnTime(placement.w);
      if (!all && !slot.due) {
        if (now - slot.drawnAt < column) continue;
        if (slot.levels && sameLevels(slot.levels, histories, undefined)) continue;
      }
      drawSlot(ctx, placement, slot.scope, ratio, this.#pixels);
      // Slots drawn together (all of them, after a change of the sheet) are
      // next due a share of a column's time apart, and each keeps to its own
      // beat of a column's time (a late frame does not move it onto its
      // neighbours'): each frame draws a share of the list instead of every
      // few frames all of it.
      if (all) slot.drawnAt = now - ((ordinal % SPREAD) / SPREAD) * column;
      else if (slot.due) slot.drawnAt = now;
      else slot.drawnAt += Math.floor((now - slot.drawnAt) / column) * column;
      slot.due = false;
      slot.levels = levelsOf(histories, undefined);
    }
  };

  // Places the sheet over what can be seen (`clip`) of its slots, sizes its
  // backing store and works out each slot's placement; anything that moves
  // a slot on the sheet has it drawn afresh.
  #place(canvas: HTMLCanvasElement, clip: Box, x0: number, y0: number, ratio: number) {
    // The slots' boxes in the window, and the box around them all.
    const boxes = new Map<Slot, Box>();
    let around: Box = { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity };
    for (const slot of this.#slots.values()) {
      const at = slot.offset;
      const box = { left: at.left + x0, top: at.top + y0, right: at.right + x0, bottom: at.bottom + y0 };
      boxes.set(slot, box);
      around = {
        left: Math.min(around.left, box.left),
        top: Math.min(around.top, box.top),
        right: Math.max(around.right, box.right),
        bottom: Math.max(around.bottom, box.bottom),
      };
    }

    // The sheet's box is given in the host's own (scrolled) coordinates.
    let seen = intersect(clip, around);
    if (isEmpty(seen)) seen = { left: x0, top: y0, right: x0, bottom: y0 };
    const width = seen.right - seen.left;
    const height = seen.bottom - seen.top;
    const style = `left:${seen.left - x0}px;top:${seen.top - y0}px;width:${width}px;height:${height}px`;
    if (style !== this.#style) {
      this.#style = style;
      canvas.style.cssText = style;
      this.#allDue = true;
    }
    const pw = Math.max(1, devicePixels(width * ratio));
    const ph = Math.max(1, devicePixels(height * ratio));
    if (canvas.width !== pw || canvas.height !== ph) {
      canvas.width = pw;
      canvas.height = ph;
      this.#allDue = true;
    }
    for (const [slot, box] of boxes) {
      slot.placement = width > 0 && height > 0 ? placeSlot(box, seen, ratio) : null;
      // A slot that moved leaves pixels behind: the sheet is drawn afresh.
      if (!samePlacement(slot.placement, slot.drawn)) this.#allDue = true;
    }
  }
}

// The points of the line being drawn, in the slot's device pixels.
let pointXs = new Float64Array(0);
let pointYs = new Float64Array(0);

// Draws one slot as a canvas of its own would show it: on its own device
// pixels, at the pixel ratio, faded, its line in pixels of its own (see
// lineRaster.ts). A canvas of its own would cut its line's round ends where
// they pass its left and right edges (by less than a pixel; the margins keep
// the line inside at the top and bottom): the slot's pixels are set with the
// pixel column beside each edge left clear (slots lie apart, so no other slot
// draws there).
function drawSlot(ctx: CanvasRenderingContext2D, at: Placement, scope: SlotScope, ratio: number, pixels: LinePixels) {
  const pw = Math.max(1, devicePixels(at.w * ratio));
  const ph = Math.max(1, devicePixels(at.h * ratio));
  const { image, pixels: words } = pixels.begin(ctx, pw + 2, ph);
  const data = scope.data;
  if (pointXs.length < data.length) {
    pointXs = new Float64Array(data.length);
    pointYs = new Float64Array(data.length);
  }
  let n = 0;
  linePoints(data, at.w, at.h, scopeRange([data], undefined, scope.bipolar, false), marginOf(at.h, false), ratio, (x, y) => {
    pointXs[n] = x * ratio + 1;
    pointYs[n] = y * ratio;
    n++;
  });
  const ink = scope.dim
    ? { rgb: rgbOf(themeColour('--trace-rgb')), alpha: 0.45 * scope.fade }
    : { rgb: rgbOf(themeColour('--accent')), alpha: scope.fade };
  drawLine(words, image.width, ph, 1, pw + 1, pointXs, pointYs, n, lineWidth(0, false) * ratio, ink);
  ctx.putImageData(image, at.x - 1, at.y, 0, 0, pw + 2, ph);
}

const KEY = Symbol('scope sheet');

// Makes the sheet of the list being built, for its slots and its canvas.
export function provideScopeSheet(): ScopeSheet {
  return setContext(KEY, new ScopeSheet());
}

export function scopeSheet(): ScopeSheet {
  const sheet = getContext<ScopeSheet | undefined>(KEY);
  if (!sheet) throw new Error('A scope slot needs a scope sheet around its list');
  return sheet;
}
