// An image as the shell's calls pass it: 8-bit RGBA pixels, row by row.

export class Image {
  constructor(
    readonly rgba: Uint8Array,
    readonly width: number,
    readonly height: number,
  ) {
    if (rgba.length !== width * height * 4) {
      throw new Error(`An image of ${width} by ${height} pixels needs ${width * height * 4} bytes, not ${rgba.length}`);
    }
  }

  // The pixel at (x, y) as [r, g, b, a].
  pixel(x: number, y: number): [number, number, number, number] {
    const at = (y * this.width + x) * 4;
    return [this.rgba[at], this.rgba[at + 1], this.rgba[at + 2], this.rgba[at + 3]];
  }
}
