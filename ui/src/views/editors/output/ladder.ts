// The marks of the scale ladder: each degree's height in a column and which
// one is nearest the value (the next period's root counting as the root).
export function ladderMarks(
  degrees: { notes: readonly number[]; period: number },
  root: number,
  volts: number,
  height: number,
): { bottom: number; lit: boolean }[] {
  const { notes, period } = degrees;
  if (!(period > 0)) return [];
  const raw = (volts - root) % period;
  const i = raw < 0 ? raw + period : raw;
  let nearest = 0;
  let distance = Infinity;
  notes.forEach((d, k) => {
    if (Math.abs(d - i) < distance) {
      nearest = k;
      distance = Math.abs(d - i);
    }
  });
  if (Math.abs(period - i) < distance) nearest = 0;
  return notes.map((d, k) => ({ bottom: (d / period) * (height - 10) + 4, lit: k === nearest }));
}
