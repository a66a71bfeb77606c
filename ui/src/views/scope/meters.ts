// The tap meter's bar and the beat lamp's state.
import { clamp } from '../../model/rounding';

// Left edge and width of a tap meter's fill, in percent of the meter.
export function tapMeter(value: number, bipolar: boolean): { left: number; width: number } {
  const v = clamp(value, -1, 1);
  if (!bipolar) return { left: 0, width: Math.max(0, v) * 100 };
  if (v >= 0) return { left: 50, width: v * 50 };
  return { left: 50 + v * 50, width: -v * 50 };
}

// The fill's transform (it is the meter's whole width, moved and scaled), its
// edges on whole device pixels of a meter `pixels` device pixels wide, or
// where they fall while that width is not known yet. A new value that moves
// no edge by a device pixel gives the same text, so the page writes nothing:
// the meters change on every live readout and each write costs WebKit a style
// pass.
export function meterTransform(value: number, bipolar: boolean, pixels: number): string {
  const { left, width } = tapMeter(value, bipolar);
  const snap = (percent: number) => (pixels > 0 ? (Math.round((percent / 100) * pixels) / pixels) * 100 : percent);
  const from = snap(left);
  const to = snap(left + width);
  return `translateX(${from}%) scaleX(${(to - from) / 100})`;
}

// The lamp is lit for the first eighth of every beat.
export function beatLit(beat: number): boolean {
  return beat - Math.floor(beat) < 0.125;
}
