// The frame's layout record as the frame uses it, its limits and defaults, and
// the splitter arithmetic of the side panels and the centre column.
import { clamp, roundHalfUp } from '../../model/rounding';
import type { Layout } from '../../model/prefs.svelte';

// The record itself is the preferences' (kept in local storage there).
export type { Layout };

export type Side = 'left' | 'right';

export const WIDTH_LIMITS: Record<Side, readonly [number, number]> = { left: [200, 420], right: [320, 520] };
export const DEFAULT_WIDTH: Record<Side, number> = { left: 250, right: 360 };
export const SHARE_LIMITS = [0.3, 0.85] as const;
export const DEFAULT_SHARE = 0.5;
export const RAIL_WIDTH = 34;
// How long a side panel slides, and when the frame settles after the last toggle.
export const SLIDE_MS = 200;
export const SETTLE_MS = 230;

// A side panel's width after dragging its splitter `distance` pixels: the left
// panel grows to the right, the right panel to the left.
export function draggedWidth(side: Side, startWidth: number, distance: number): number {
  const [lo, hi] = WIDTH_LIMITS[side];
  return clamp(roundHalfUp(startWidth + (side === 'left' ? distance : -distance)), lo, hi);
}

// The scope's share of the centre column after dragging the centre splitter.
export function draggedShare(startShare: number, distance: number, columnHeight: number): number {
  return clamp(startShare + distance / Math.max(1, columnHeight), SHARE_LIMITS[0], SHARE_LIMITS[1]);
}

export function prefersReducedMotion(): boolean {
  return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
}
