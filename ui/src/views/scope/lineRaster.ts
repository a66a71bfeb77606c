// A small scope's line drawn pixel by pixel, for the scope sheets. A stroke on
// a canvas costs the browser an outline of the path with its round joins and
// a scan conversion of that outline: about 0.2 ms for a small scope's line in
// Chromium's software canvas, nearly all of a list's drawing. The coverage of
// one thin line over the few hundred pixels near it costs a few tens of
// microseconds, and one putImageData sets the slot's pixels.
//
// The line looks as the canvas strokes it: round joins and ends, and each
// pixel covered by how near its centre lies to the line, the half width plus
// half a pixel less the distance, held within 0..1 (a line one pixel wide on a
// pixel row covers that row and nothing else; the union of the segments takes
// the largest coverage of any).

// The line's colour: red, green and blue (0..255) and its opacity (0..1).
export interface Ink {
  rgb: readonly number[];
  alpha: number;
}

// Draws a line `width` device pixels wide through the `n` points (`xs`, `ys`,
// device pixels) into `pixels`, an image's pixels as whole words (red in the
// lowest byte, as on the little-endian machines browsers run on; signed, so
// that every word stays a small integer for the script engine) in `rows`
// rows of `stride`, over a transparent area: a pixel takes the ink at the
// ink's opacity times its coverage. Only the columns from `from` up to `to`
// are drawn, as a canvas of its own would cut the line's round ends at its
// edges. A lone point draws nothing, as a path of one point strokes nothing.
export function drawLine(
  pixels: Int32Array,
  stride: number,
  rows: number,
  from: number,
  to: number,
  xs: ArrayLike<number>,
  ys: ArrayLike<number>,
  n: number,
  width: number,
  ink: Ink,
): void {
  const colour = ((ink.rgb[2] & 255) << 16) | ((ink.rgb[1] & 255) << 8) | (ink.rgb[0] & 255);
  const opacity = 255 * ink.alpha;
  const reach = width / 2 + 0.5;
  const reach2 = reach * reach;
  for (let i = 0; i + 1 < n; i++) {
    const ax = xs[i];
    const ay = ys[i];
    const dx = xs[i + 1] - ax;
    const dy = ys[i + 1] - ay;
    const length = dx * dx + dy * dy;
    const inverse = length > 0 ? 1 / length : 0;
    const left = Math.max(from, Math.floor(Math.min(ax, ax + dx) - reach));
    const right = Math.min(to - 1, Math.ceil(Math.max(ax, ax + dx) + reach));
    const top = Math.max(0, Math.floor(Math.min(ay, ay + dy) - reach));
    const bottom = Math.min(rows - 1, Math.ceil(Math.max(ay, ay + dy) + reach));
    // On each row only the pixels within `across` of where the segment's
    // line crosses it can lie near the segment: a steep segment's box is
    // mostly far from it.
    const across = dy !== 0 ? (reach * Math.sqrt(length)) / Math.abs(dy) : Infinity;
    for (let y = top; y <= bottom; y++) {
      const py = y + 0.5 - ay;
      const crossing = dy !== 0 ? ax - 0.5 + (dx * py) / dy : ax;
      const first = Math.max(left, Math.floor(crossing - across));
      const last = Math.min(right, Math.ceil(crossing + across));
      const row = y * stride;
      for (let x = first; x <= last; x++) {
        const px = x + 0.5 - ax;
        // The nearest point of the segment, as a share of its length.
        let t = (px * dx + py * dy) * inverse;
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        const ex = px - t * dx;
        const ey = py - t * dy;
        const distance2 = ex * ex + ey * ey;
        if (distance2 >= reach2) continue;
        const covered = reach - Math.sqrt(distance2);
        const value = ((covered < 1 ? covered : 1) * opacity + 0.5) | 0;
        if (value > pixels[row + x] >>> 24) pixels[row + x] = (value << 24) | colour;
      }
    }
  }
}

// The image a slot's line is drawn in: reused from slot to slot and grown
// when a slot needs more.
export class LinePixels {
  #image: ImageData | null = null;
  #words = new Int32Array(0);

  // An image of at least `w` by `h` pixels, its `w` by `h` corner cleared,
  // and its pixels as words.
  begin(ctx: CanvasRenderingContext2D, w: number, h: number): { image: ImageData; pixels: Int32Array } {
    let image = this.#image;
    if (!image || image.width < w || image.height < h) {
      image = this.#image = ctx.createImageData(Math.max(w, image?.width ?? 0), Math.max(h, image?.height ?? 0));
      this.#words = new Int32Array(image.data.buffer, image.data.byteOffset, image.width * image.height);
    }
    const words = this.#words;
    if (image.width === w) words.fill(0, 0, w * h);
    else for (let y = 0; y < h; y++) words.fill(0, y * image.width, y * image.width + w);
    return { image, pixels: words };
  }
}
