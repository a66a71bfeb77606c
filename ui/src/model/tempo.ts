// The tempo rules of the bottom bar: a typed tempo once the edit completes,
// tap tempo from the last five taps, and the followed tempo's text.
import { clamp, fixedText, roundHalfUp } from './rounding';

export const TEMPO_MIN = 20;
export const TEMPO_MAX = 300;
export const TAP_FORGET_MS = 2000;
export const TAP_KEEP = 5;

// The tempo a completed edit of the field gives.
export function committedTempo(text: string): number {
  const typed = text.trim() === '' ? NaN : Number(text);
  const whole = Number.isFinite(typed) ? roundHalfUp(typed) : 0;
  return clamp(whole === 0 ? 120 : whole, TEMPO_MIN, TEMPO_MAX);
}

// The tempo to follow while typing, or null while the text is no number.
export function typingTempo(text: string): number | null {
  if (text.trim() === '') return null;
  const typed = Number(text);
  return Number.isFinite(typed) ? typed : null;
}

// Adds a tap at `now` (ms) to the recent taps, in place; gives the tempo it
// sets, or null while fewer than two taps are counted.
export function tapTempo(taps: number[], now: number): number | null {
  if (taps.length > 0 && now - taps[taps.length - 1] > TAP_FORGET_MS) taps.length = 0;
  taps.push(now);
  if (taps.length > TAP_KEEP) taps.splice(0, taps.length - TAP_KEEP);
  if (taps.length < 2) return null;
  const interval = (taps[taps.length - 1] - taps[0]) / (taps.length - 1);
  if (!(interval > 0)) return null;
  return clamp(roundHalfUp(60000 / interval), TEMPO_MIN, TEMPO_MAX);
}

// A followed tempo to the nearest tenth, without a trailing ".0".
export function followedTempoText(tempo: number): string {
  return fixedText(tempo, 1).replace(/\.0$/, '');
}
