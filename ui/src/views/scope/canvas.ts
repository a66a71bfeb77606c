// Canvas set-up and theme colours for the page's drawings: a canvas drawn at
// the device pixel ratio in CSS-pixel coordinates, the scheme's colours read
// by variable name (again after every scheme change), and the tap colours.
import { roundHalfUp } from '../../model/rounding';
import { appliedScheme } from './scheme.svelte';

export interface Prepared {
  ctx: CanvasRenderingContext2D;
  w: number;
  h: number;
  // Device pixels per CSS pixel.
  ratio: number;
}

// Sizes the backing store to the displayed size times the pixel ratio, scales
// drawing to CSS pixels, sets full opacity and clears the whole area. A caller
// that follows the canvas's size passes it, so that drawing never waits for a
// layout of the page.
export function prepareCanvas(canvas: HTMLCanvasElement, size?: { width: number; height: number }): Prepared | null {
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  const r = (typeof window !== 'undefined' && window.devicePixelRatio) || 1;
  const w = size ? size.width : canvas.clientWidth;
  const h = size ? size.height : canvas.clientHeight;
  const pw = Math.max(1, roundHalfUp(w * r));
  const ph = Math.max(1, roundHalfUp(h * r));
  if (canvas.width !== pw) canvas.width = pw;
  if (canvas.height !== ph) canvas.height = ph;
  ctx.setTransform(r, 0, 0, r, 0, 0);
  ctx.globalAlpha = 1;
  ctx.clearRect(0, 0, w, h);
  return { ctx, w, h, ratio: r };
}

// Variable values of the applied scheme, read once per scheme.
let cachedTheme: string | null = null;
const cache = new Map<string, string>();

export function themeColour(name: string): string {
  const root = document.documentElement;
  const theme = root.getAttribute('data-theme') ?? '';
  if (theme !== cachedTheme) {
    cache.clear();
    cachedTheme = theme;
  }
  let value = cache.get(name);
  if (value === undefined) {
    value = getComputedStyle(root).getPropertyValue(name).trim();
    cache.set(name, value);
  }
  return value;
}

// Forgets the values read, for a scheme change that kept the attribute.
export function forgetThemeColours(): void {
  cachedTheme = null;
}

export function themeRgba(name: string, alpha: number): string {
  return `rgba(${themeColour(name)}, ${alpha})`;
}

function channels(text: string): number[] {
  const parts = text.split(',').map((part) => Number(part.trim()));
  return parts.length === 3 && parts.every(Number.isFinite) ? parts : [0, 0, 0];
}

// The red, green and blue of a scheme colour written as "#rgb", "#rrggbb" or
// three comma-separated numbers (the two forms the schemes use); black for
// anything else.
export function rgbOf(text: string): number[] {
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(text.trim());
  if (!hex) return channels(text);
  const digits = hex[1].length === 3 ? [...hex[1]].map((d) => d + d) : hex[1].match(/../g)!;
  return digits.map((pair) => parseInt(pair, 16));
}

// Tap t of n, a share of the way from the positive heat colour p to the
// negative one q; "r, g, b" for use in rgb().
export function mixTapColour(t: number, n: number, p: string, q: string): string {
  const f = n > 1 ? t / (n - 1) : 0;
  const a = channels(p);
  const b = channels(q);
  return a.map((value, i) => roundHalfUp(value + (b[i] - value) * f)).join(', ');
}

// Reads the applied scheme, so that markup showing a tap colour follows a
// scheme change.
export function tapColour(t: number, n: number): string {
  void appliedScheme();
  return mixTapColour(t, n, themeColour('--heat-pos'), themeColour('--heat-neg'));
}
