// Drawing of one scope: the vertical range fitted to the data in steps of 0.5
// (never beyond ±4), the value grid with its labels, the faint line beneath
// and the histories, last to first so that the first lies on top.
import { clamp } from '../../model/rounding';
import { tapColour, themeColour, themeRgba } from './canvas';

export type History = ArrayLike<number>;

// A history spans 4 s (1000 samples of 4 ms): its line moves across one pixel
// column of a scope `width` CSS pixels wide in this many milliseconds. New
// samples are drawn once they have moved the line by a whole column.
export const SPAN_MS = 4000;
export const columnTime = (width: number): number => SPAN_MS / Math.max(1, width);

export interface ScopeOptions {
  bipolar: boolean;
  grid: boolean;
  bold: boolean;
  dim: boolean;
  fixed: boolean;
}

export interface Range {
  lo: number;
  hi: number;
}

export function scopeRange(histories: readonly History[], under: History | undefined, bipolar: boolean, fixed: boolean): Range {
  if (fixed) return { lo: bipolar ? -1 : 0, hi: 1 };
  let lo = bipolar ? -1 : 0;
  let hi = 1;
  const widen = (history: History) => {
    for (let i = 0; i < history.length; i++) {
      const v = history[i];
      if (v < lo) lo = v;
      else if (v > hi) hi = v;
    }
  };
  histories.forEach(widen);
  if (under) widen(under);
  return {
    lo: Math.max(-4, Math.floor(2 * lo + 0.0001) / 2),
    hi: Math.min(4, Math.ceil(2 * hi - 0.0001) / 2),
  };
}

// The value of each history (and of `under`, last) while every one of them
// holds one value throughout; null as soon as one moves.
export function levelsOf(histories: readonly History[], under: History | undefined): number[] | null {
  const all = under ? [...histories, under] : histories;
  const levels: number[] = [];
  for (const history of all) {
    const v = history[0];
    for (let i = 1; i < history.length; i++) if (history[i] !== v) return null;
    levels.push(v);
  }
  return levels;
}

// Whether the histories still hold exactly the levels they were drawn at.
export function sameLevels(levels: readonly number[], histories: readonly History[], under: History | undefined): boolean {
  const now = levelsOf(histories, under);
  return now !== null && now.length === levels.length && now.every((v, i) => Object.is(v, levels[i]));
}

export function marginOf(h: number, bold: boolean): number {
  return bold ? Math.max(8, 0.06 * h) : 3;
}

export function valueY(v: number, range: Range, h: number, m: number): number {
  const held = clamp(v, range.lo, range.hi);
  return m + ((range.hi - held) / (range.hi - range.lo)) * (h - 2 * m);
}

// The label of a grid value: "+1", "−0.5" (U+2212), "0".
export function gridLabel(v: number): string {
  if (v > 0) return `+${v}`;
  if (v < 0) return `\u2212${-v}`;
  return '0';
}

// The labelled values: each distinct one of lo, hi, 0, 1 and (bipolar) −1.
export function labelValues(range: Range, bipolar: boolean): number[] {
  const values = [range.lo, range.hi, 0, 1];
  if (bipolar) values.push(-1);
  return [...new Set(values)];
}

// The thin lines: every multiple of 0.5 within the range except −1, 0 and 1.
export function thinLineValues(range: Range): number[] {
  const values: number[] = [];
  for (let v = Math.ceil(range.lo * 2) / 2; v <= range.hi + 1e-9; v += 0.5) {
    if (v !== -1 && v !== 0 && v !== 1) values.push(v);
  }
  return values;
}

function sharp(y: number): number {
  return Math.round(y) + 0.5;
}

function line(ctx: CanvasRenderingContext2D, x0: number, y0: number, x1: number, y1: number) {
  ctx.beginPath();
  ctx.moveTo(x0, y0);
  ctx.lineTo(x1, y1);
  ctx.stroke();
}

function drawGrid(ctx: CanvasRenderingContext2D, w: number, h: number, range: Range, m: number, bipolar: boolean) {
  ctx.lineWidth = 1;
  ctx.strokeStyle = themeColour('--line');
  for (const f of [0.25, 0.5, 0.75]) line(ctx, sharp(w * f), 0, sharp(w * f), h);
  for (const v of thinLineValues(range)) {
    const y = sharp(valueY(v, range, h, m));
    line(ctx, 0, y, w, y);
  }
  ctx.strokeStyle = themeColour('--line-strong');
  ctx.setLineDash([4, 4]);
  const dashed = bipolar ? [1, -1] : [1];
  for (const v of dashed) {
    if (v < range.lo || v > range.hi) continue;
    const y = sharp(valueY(v, range, h, m));
    line(ctx, 0, y, w, y);
  }
  ctx.setLineDash([]);
  ctx.strokeStyle = themeRgba('--trace-rgb', 0.5);
  const zero = sharp(valueY(0, range, h, m));
  line(ctx, 0, zero, w, zero);

  ctx.font = `10px ${themeColour('--mono') || 'monospace'}`;
  ctx.fillStyle = themeColour('--text-faint');
  ctx.textBaseline = 'middle';
  for (const v of labelValues(range, bipolar)) {
    const y = clamp(valueY(v, range, h, m), 7, h - 7);
    ctx.fillText(gridLabel(v), 4, v > 0 ? y + 7 : y - 7);
  }
}

// The samples a line through `history` needs across `columns` pixel
// columns, by index, in order, passed to `keep`: every sample while there are
// no more samples than columns; otherwise the first sample, the last sample
// of each column and, in a column where the samples turn (rise and fall,
// counted from the sample before it), its lowest and highest sample in the
// order they come. What is left out changes the line only within a column:
// each column still spans from its lowest to its highest sample, and a peak
// stays where it is, so a history longer than its scope is wide is drawn
// with about one point per pixel column.
export function keptSamples(history: History, columns: number, keep: (i: number) => void): void {
  const n = history.length;
  if (n === 0) return;
  keep(0);
  if (n <= columns) {
    for (let i = 1; i < n; i++) keep(i);
    return;
  }
  let kept = 0;
  let start = 0;
  for (let c = 0; c < columns && start < n; c++) {
    const end = c === columns - 1 ? n : Math.min(n, Math.ceil(((c + 1) * (n - 1)) / columns));
    if (end <= start) continue;
    let rises = false;
    let falls = false;
    let lo = start;
    let hi = start;
    for (let i = Math.max(1, start); i < end; i++) {
      const step = history[i] - history[i - 1];
      if (step > 0) rises = true;
      else if (step < 0) falls = true;
      if (history[i] < history[lo]) lo = i;
      else if (history[i] > history[hi]) hi = i;
    }
    const last = end - 1;
    if (rises && falls) {
      const [a, b] = lo < hi ? [lo, hi] : [hi, lo];
      if (a > kept && a < last) keep((kept = a));
      if (b > kept && b < last) keep((kept = b));
    }
    if (last > kept) keep((kept = last));
    start = end;
  }
}

// How far, in device pixels, a left-out point may lie from the line drawn:
// too little to show under the line's own antialiasing.
const LINE_TOLERANCE = 0.2;
// The most points a straight stretch is tested over before one is kept, so
// that thinning costs a bounded amount per point.
const STRETCH_MOST = 32;

// Thins the `n` points (`xs`, `ys`) of a line for stroking, passing the kept
// ones to `keep` in order: the first and the last, every turning point (where
// the line stops rising and starts falling, or the reverse, so every peak
// stays exactly where it is), and otherwise only what keeps every left-out
// point within `tolerance` of the segment drawn across it. Stroking costs by
// the joins of its points, and a smooth stretch of a trace drawn one point per
// pixel column is nearly straight over many columns.
export function thinnedLine(
  xs: ArrayLike<number>,
  ys: ArrayLike<number>,
  n: number,
  tolerance: number,
  keep: (x: number, y: number) => void,
): void {
  if (n === 0) return;
  keep(xs[0], ys[0]);
  const limit = tolerance * tolerance;
  // Whether every point strictly between a and b lies within the tolerance
  // of the segment from a to b.
  const straight = (a: number, b: number) => {
    const dx = xs[b] - xs[a];
    const dy = ys[b] - ys[a];
    const length = dx * dx + dy * dy;
    for (let j = a + 1; j < b; j++) {
      const px = xs[j] - xs[a];
      const py = ys[j] - ys[a];
      const t = length > 0 ? Math.min(1, Math.max(0, (px * dx + py * dy) / length)) : 0;
      const ex = px - t * dx;
      const ey = py - t * dy;
      if (ex * ex + ey * ey > limit) return false;
    }
    return true;
  };
  let anchor = 0;
  for (let i = 1; i < n; i++) {
    if (i - anchor > 1 && !straight(anchor, i)) {
      anchor = i - 1;
      keep(xs[anchor], ys[anchor]);
    }
    const turns = i < n - 1 && (ys[i] - ys[i - 1]) * (ys[i + 1] - ys[i]) < 0;
    if (turns || i === n - 1 || i - anchor >= STRETCH_MOST) {
      anchor = i;
      keep(xs[i], ys[i]);
    }
  }
}

// The points of the line being drawn, reused from one line to the next.
let lineXs = new Float64Array(0);
let lineYs = new Float64Array(0);

// The points of the line through `history` on a scope of `w` by `h` CSS
// pixels, in CSS pixels, passed to `keep` in order: the samples each device
// pixel column needs, thinned to what shows.
export function linePoints(
  history: History,
  w: number,
  h: number,
  range: Range,
  m: number,
  ratio: number,
  keep: (x: number, y: number) => void,
): void {
  const n = history.length;
  if (n === 0) return;
  if (lineXs.length < n) {
    lineXs = new Float64Array(n);
    lineYs = new Float64Array(n);
  }
  const step = n > 1 ? w / (n - 1) : 0;
  let count = 0;
  keptSamples(history, Math.max(1, Math.ceil(w * ratio)), (i) => {
    lineXs[count] = i * step;
    lineYs[count] = valueY(history[i], range, h, m);
    count++;
  });
  thinnedLine(lineXs, lineYs, count, LINE_TOLERANCE / ratio, keep);
}

function trace(ctx: CanvasRenderingContext2D, history: History, w: number, h: number, range: Range, m: number, ratio: number) {
  if (history.length === 0) return;
  let first = true;
  ctx.beginPath();
  linePoints(history, w, h, range, m, ratio, (x, y) => {
    if (first) ctx.moveTo(x, y);
    else ctx.lineTo(x, y);
    first = false;
  });
  ctx.stroke();
}

// The width of history `index`'s line, in CSS pixels: the first one on top.
export const lineWidth = (index: number, bold: boolean): number => (index === 0 ? (bold ? 2 : 1.25) : 1.1);

export function drawScope(
  ctx: CanvasRenderingContext2D,
  w: number,
  h: number,
  histories: readonly History[],
  under: History | undefined,
  options: ScopeOptions,
  // Device pixels per CSS pixel: a line keeps a point per device pixel column.
  ratio = 1,
): void {
  const range = scopeRange(histories, under, options.bipolar, options.fixed);
  const m = marginOf(h, options.bold);
  if (options.grid) drawGrid(ctx, w, h, range, m, options.bipolar);
  ctx.lineJoin = 'round';
  ctx.lineCap = 'round';
  if (under) {
    ctx.lineWidth = 1;
    ctx.strokeStyle = themeRgba('--trace-rgb', 0.45);
    trace(ctx, under, w, h, range, m, ratio);
  }
  const count = histories.length;
  for (let i = count - 1; i >= 0; i--) {
    if (options.dim) ctx.strokeStyle = themeRgba('--trace-rgb', 0.45);
    else if (count > 1) ctx.strokeStyle = `rgba(${tapColour(i, count)}, ${i === 0 ? 1 : 0.85})`;
    else ctx.strokeStyle = themeColour('--accent');
    ctx.lineWidth = lineWidth(i, options.bold);
    trace(ctx, histories[i], w, h, range, m, ratio);
  }
}
