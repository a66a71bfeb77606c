// The tap meter's bar and the beat lamp's state.
import { clamp } from '../../model/rounding';

// Left edge and width of a tap meter's fill, in percent of the meter.
export function tapMeter(value: number, bipolar: boolean): { left: number; width: number } {
  const v = clamp(value, -1, 1);
  if (!bipolar) return { left: 0, width: Math.max(0, v) * 100 };
  if (v >= 0) return { left: 50, width: v * 50 };
  return { left: 50 + v * 50, width: -v * 50 };
}

// The lamp is lit for the first eighth of every beat.
export function beatLit(beat: number): boolean {
  return beat - Math.floor(beat) < 0.125;
}
