// The amount slider's arithmetic: where the origin and one unit lie on the
// bar, the value under a press, a drag, the keys, the fill and the live
// marker, and the texts the slider shows.
import { clamp, roundHalfUp, roundHundredth } from '../../model/rounding';

export type AmountMin = -1 | 0;

export const FINE_FACTOR = 0.2;
export const KEY_STEP = 0.05;
export const FINE_KEY_STEP = 0.01;

// Fractions of the bar's width: the origin, and the length of one unit.
export function origin(min: AmountMin): number {
  return min < 0 ? 0.5 : 0;
}

export function unit(min: AmountMin): number {
  return min < 0 ? 0.5 : 1;
}

// The value under a press at `x` on a bar from `left` over `width` pixels.
export function valueAt(x: number, left: number, width: number, min: AmountMin): number {
  const fraction = width > 0 ? (x - left) / width : origin(min);
  return clamp((fraction - origin(min)) / unit(min), min, 1);
}

// The value after dragging `dx` pixels from a press that set `start`.
export function dragValue(start: number, dx: number, width: number, min: AmountMin, fine: boolean): number {
  const span = Math.max(1, width) * unit(min);
  return clamp(start + (dx / span) * (fine ? FINE_FACTOR : 1), min, 1);
}

// The value a key gives, or null when the key is not the slider's.
export function keyValue(value: number, key: string, shift: boolean, min: AmountMin): number | null {
  const step = shift ? FINE_KEY_STEP : KEY_STEP;
  switch (key) {
    case 'ArrowRight':
    case 'ArrowUp':
      return clamp(roundHundredth(value + step), min, 1);
    case 'ArrowLeft':
    case 'ArrowDown':
      return clamp(roundHundredth(value - step), min, 1);
    case 'Backspace':
    case 'Delete':
    case '0':
      return 0;
    default:
      return null;
  }
}

// The default text: "+25%", "-40%", "0%" ("+" only on a bar that goes below 0).
export function percentFormat(min: AmountMin): (value: number) => string {
  return (value) => `${value > 0 && min < 0 ? '+' : ''}${roundHalfUp(value * 100)}%`;
}

// The fill from the origin to the value, as fractions of the width.
export function fillOf(value: number, min: AmountMin): { left: number; width: number; negative: boolean } {
  const o = origin(min);
  const u = unit(min);
  if (value >= 0) return { left: o, width: value * u, negative: false };
  return { left: o + value * u, width: -value * u, negative: true };
}

// Where the live marker stands, or null when it is hidden.
export function liveMarkerAt(live: number | null | undefined, value: number, min: AmountMin): number | null {
  if (live === null || live === undefined || value === 0) return null;
  return origin(min) + clamp(live * value, -1, 1) * unit(min);
}

export function sliderTitle(label: string, text: string): string {
  return `${label}: ${text} · drag to set (Shift = fine), double-tap to reset`;
}
