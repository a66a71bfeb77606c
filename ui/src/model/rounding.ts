// Rounding rules of the page: a whole number rounds an exact half upwards
// (towards positive infinity); a text with a fixed number of decimals rounds a
// half away from zero. Binary noise (0.285 × 100 = 28.499999…) is cleared
// first so that a decimal half counts as a half.

function clean(x: number): number {
  return Number(x.toPrecision(12));
}

// The nearest whole number, an exact half going up: 2.5 → 3, −2.5 → −2.
export function roundHalfUp(x: number): number {
  return Math.floor(clean(x) + 0.5);
}

// The nearest hundredth by the same rule: −0.125 → −0.12, 0.125 → 0.13.
export function roundHundredth(x: number): number {
  return roundHalfUp(x * 100) / 100;
}

// `x` with `decimals` decimals, a half rounded away from zero; never "-0.00".
export function fixedText(x: number, decimals: number): string {
  const scale = 10 ** decimals;
  const whole = Math.floor(clean(Math.abs(x) * scale) + 0.5);
  const sign = x < 0 && whole !== 0 ? '-' : '';
  return sign + (whole / scale).toFixed(decimals);
}

export function clamp(x: number, lo: number, hi: number): number {
  return x < lo ? lo : x > hi ? hi : x;
}
