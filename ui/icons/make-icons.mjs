// Draws the program's icons and writes them beside this script:
// window-icon.rgba (the default window icon compiled into the program: 32 by
// 32 pixels, 8-bit RGBA, 4,096 bytes) and the bundle icons 32x32.png,
// 128x128.png and 128x128@2x.png (256 by 256). The picture: a dark square
// with soft corners and three light teal wave lines.
//
//   node ui/icons/make-icons.mjs
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

const here = new URL('.', import.meta.url);
const BACKGROUND = [0x16, 0x1a, 0x20];
const WAVE = [0x7f, 0xd6, 0xc9];

// Coverage of one sample point (u, v in 0..1) by the square and by the waves.
function sample(u, v) {
  const radius = 0.22;
  const dx = Math.max(radius - u, u - (1 - radius), 0);
  const dy = Math.max(radius - v, v - (1 - radius), 0);
  const inSquare = dx * dx + dy * dy <= radius * radius;
  let onWave = false;
  for (const [centre, amplitude, phase, opacity] of [
    [0.34, 0.07, 0.0, 0.55],
    [0.5, 0.11, 0.9, 1.0],
    [0.66, 0.07, 1.8, 0.55],
  ]) {
    if (u < 0.16 || u > 0.84) continue;
    const angle = 2 * Math.PI * 1.25 * (u - 0.16) / 0.68 + phase;
    const y = centre + amplitude * Math.sin(angle);
    const slope = amplitude * Math.cos(angle) * 2 * Math.PI * 1.25 / 0.68;
    const distance = Math.abs(v - y) / Math.sqrt(1 + slope * slope);
    if (distance <= 0.028) onWave = Math.max(onWave, opacity);
  }
  return { inSquare, onWave: inSquare ? Number(onWave) : 0 };
}

// Pixels of a size-by-size icon, each pixel averaged over 8 by 8 samples.
function draw(size) {
  const rgba = new Uint8Array(size * size * 4);
  const n = 8;
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      let cover = 0;
      let wave = 0;
      for (let sy = 0; sy < n; sy++) {
        for (let sx = 0; sx < n; sx++) {
          const s = sample((x + (sx + 0.5) / n) / size, (y + (sy + 0.5) / n) / size);
          cover += s.inSquare ? 1 : 0;
          wave += s.onWave;
        }
      }
      const alpha = cover / (n * n);
      const mix = cover ? wave / cover : 0;
      const at = (y * size + x) * 4;
      for (let c = 0; c < 3; c++) rgba[at + c] = Math.round(BACKGROUND[c] + (WAVE[c] - BACKGROUND[c]) * mix);
      rgba[at + 3] = Math.round(alpha * 255);
    }
  }
  return rgba;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

// An 8-bit RGBA PNG, every row with filter type 0.
function png(rgba, size) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const rows = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) rows.set(rgba.subarray(y * size * 4, (y + 1) * size * 4), y * (size * 4 + 1) + 1);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const window32 = draw(32);
writeFileSync(new URL('window-icon.rgba', here), window32);
writeFileSync(new URL('32x32.png', here), png(window32, 32));
writeFileSync(new URL('128x128.png', here), png(draw(128), 128));
writeFileSync(new URL('128x128@2x.png', here), png(draw(256), 256));
