// The call plans that the equality tests run on the browser build and on the
// native reference program (engine/wasm/reference), and the one line of state
// both print after each call. Pure functions: the Node tests and the Chromium
// test page share them.

// One call of the browser build: step(ms, hostTempo), or reset().
export type Call = { ms: number; tempo: number } | 'reset';

const hex = (value: number, digits: number) => value.toString(16).padStart(digits, '0');

// The state after a call as the reference program prints it: the MIDI bytes,
// then taps and outputs as the bit patterns of their 32-bit floats, then the
// bit pattern of the 64-bit beat.
export function stateLine(bytes: Uint8Array, taps: Float32Array, outputs: Float32Array, beat: number): string {
  const floatBits = (values: Float32Array) =>
    Array.from(new Uint32Array(values.buffer, values.byteOffset, values.length), (v) => hex(v, 8)).join('');
  const beatBits = new DataView(new ArrayBuffer(8));
  beatBits.setFloat64(0, beat);
  const beatHex = hex(beatBits.getUint32(0), 8) + hex(beatBits.getUint32(4), 8);
  return `bytes=${Array.from(bytes, (b) => hex(b, 2)).join('')} taps=${floatBits(taps)} outputs=${floatBits(outputs)} beat=${beatHex}`;
}

// The reference program's plan for the same calls. The reference takes its
// plan literally, so the browser build's own rules are written out here: at
// most 256 steps, the step count as an unsigned 32-bit integer, and the host
// tempo (as a 32-bit float) used only when finite and above 0.
export function referencePlan(calls: Call[]): string {
  return calls
    .map((call) => {
      if (call === 'reset') return 'r';
      const steps = Math.min(call.ms >>> 0, 256);
      const tempo = Math.fround(call.tempo);
      return Number.isFinite(tempo) && tempo > 0 ? `${steps}@${tempo}` : `${steps}`;
    })
    .join(',');
}

const repeat = (count: number, call: Call): Call[] => Array.from({ length: count }, () => call);

// About twelve seconds of engine time: the page's own block of 4 steps, single
// steps, the largest call, calls of more than 256 and of 0, restarts, and host
// tempos that do (97.5, 300) and do not (0, negative, NaN, infinite, a value
// that is 0 as a 32-bit float) replace the patch tempo. With a host tempo the
// engine counts as stopped, so note outputs let their notes go.
export const PLAN: Call[] = [
  ...repeat(250, { ms: 4, tempo: 0 }),
  { ms: 1, tempo: 0 },
  { ms: 0, tempo: 0 },
  ...repeat(8, { ms: 256, tempo: 0 }),
  { ms: 1000, tempo: 0 },
  'reset',
  ...repeat(20, { ms: 4, tempo: 0 }),
  { ms: 37, tempo: 97.5 },
  ...repeat(10, { ms: 4, tempo: 300 }),
  { ms: 4, tempo: Number.NaN },
  { ms: 4, tempo: Number.POSITIVE_INFINITY },
  { ms: 4, tempo: -120 },
  { ms: 4, tempo: 1e-50 },
  ...repeat(16, { ms: 256, tempo: 0 }),
  'reset',
  ...repeat(100, { ms: 4, tempo: 0 }),
];
