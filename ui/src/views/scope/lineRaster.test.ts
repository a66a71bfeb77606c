// A small scope's line drawn pixel by pixel: each pixel covered as a stroke
// of the line's width with round joins and ends would cover it, within the
// columns a canvas of its own would hold, and written in the line's colour
// and opacity over a transparent slot.
import { describe, expect, it } from 'vitest';
import { drawLine, LinePixels } from './lineRaster';

const W = 24;
const H = 12;

const context = {
  createImageData: (width: number, height: number) => ({ width, height, data: new Uint8ClampedArray(width * height * 4) }),
} as unknown as CanvasRenderingContext2D;

// The share of each pixel the line covers, read back from the opacity drawn
// in full ink (to within the rounding to 1/255).
function cover(points: [number, number][], width: number, from = 0, to = W) {
  const { pixels } = new LinePixels().begin(context, W, H);
  drawLine(pixels, W, H, from, to, points.map((p) => p[0]), points.map((p) => p[1]), points.length, width, { rgb: [0, 0, 0], alpha: 1 });
  return Float32Array.from(pixels, (word) => (word >>> 24) / 255);
}

// The share of each pixel lying within half the width of the line, from a
// grid of 16 by 16 points in it: what an exact stroke covers.
function exactCover(points: [number, number][], width: number) {
  const coverage = new Float32Array(W * H);
  const near = (x: number, y: number) =>
    points.slice(1).some(([bx, by], i) => {
      const [ax, ay] = points[i];
      const dx = bx - ax;
      const dy = by - ay;
      const t = Math.min(1, Math.max(0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy || 1)));
      return Math.hypot(x - ax - t * dx, y - ay - t * dy) <= width / 2;
    });
  for (let y = 0; y < H; y++)
    for (let x = 0; x < W; x++) {
      let inside = 0;
      for (let i = 0; i < 16; i++) for (let j = 0; j < 16; j++) if (near(x + (i + 0.5) / 16, y + (j + 0.5) / 16)) inside++;
      coverage[y * W + x] = inside / 256;
    }
  return coverage;
}

const column = (coverage: Float32Array, x: number) => Array.from({ length: H }, (_, y) => coverage[y * W + x]);

describe('covering a line', () => {
  it('covers a level line on a pixel row fully, and its neighbours by the width beyond a pixel', () => {
    const coverage = cover(
      [
        [2, 5.5],
        [20, 5.5],
      ],
      1.25,
    );
    expect(column(coverage, 10).map((v) => Math.round(v * 255))).toEqual([0, 0, 0, 0, 32, 255, 32, 0, 0, 0, 0, 0]);
  });

  // The covered share of each pixel against an exact stroke's: the same
  // picture up to the edge pixels' antialiasing.
  it.each([
    ['a gentle slope', [[1, 2], [22, 9]] as [number, number][], 1.25],
    ['a shallow slope at a pixel ratio of 2', [[1, 3], [23, 8]] as [number, number][], 2.5],
    ['a wave', Array.from({ length: 23 }, (_, i) => [i + 0.5, 6 + 4 * Math.sin(i / 3)] as [number, number]), 1.25],
    ['a square wave', [[1, 3], [8, 3], [9, 9], [16, 9], [17, 3], [23, 3]] as [number, number][], 1.25],
    ['jagged noise at a pixel ratio of 2', Array.from({ length: 12 }, (_, i) => [i * 2, 2 + ((i * 7) % 9)] as [number, number]), 2.5],
  ])('draws %s as a stroke would', (_, points, width) => {
    const ours = cover(points, width);
    const exact = exactCover(points, width);
    let total = 0;
    let exactTotal = 0;
    for (let k = 0; k < ours.length; k++) {
      expect(Math.abs(ours[k] - exact[k])).toBeLessThan(0.3);
      total += ours[k];
      exactTotal += exact[k];
    }
    expect(Math.abs(total - exactTotal) / exactTotal).toBeLessThan(0.08);
  });

  it('draws nothing for a lone point', () => {
    expect(cover([[10, 5]], 1.25).every((v) => v === 0)).toBe(true);
  });

  it('covers only the columns given, cutting the round ends at them', () => {
    const coverage = cover(
      [
        [4, 5.5],
        [18, 5.5],
      ],
      2.5,
      4,
      18,
    );
    for (const x of [3, 18]) expect(column(coverage, x).every((v) => v === 0)).toBe(true);
    expect(column(coverage, 4)[5]).toBe(1);
    expect(column(coverage, 17)[5]).toBe(1);
  });
});

describe('the pixels of a slot', () => {
  it('take the ink at its opacity times the coverage, over a cleared slot', () => {
    const pixels = new LinePixels();
    // A first slot of 4 by 2 filled, then a smaller one drawn over it.
    pixels.begin(context, 4, 2).pixels.fill(-1);
    const { image, pixels: words } = pixels.begin(context, 3, 2);
    const level: [number, number][] = [
      [0, 0.5],
      [3, 0.5],
    ];
    drawLine(words, image.width, 2, 0, 3, level.map((p) => p[0]), level.map((p) => p[1]), 2, 1, { rgb: [10, 20, 30], alpha: 0.45 });
    const alphas = Array.from({ length: 8 }, (_, k) => image.data[k * 4 + 3]);
    // The line covers the top row in full; the column beyond the 3 by 2
    // corner is not this slot's and keeps what it held.
    expect(alphas).toEqual([115, 115, 115, 255, 0, 0, 0, 255]);
    expect(Array.from(image.data.slice(4, 7))).toEqual([10, 20, 30]);
  });
});
