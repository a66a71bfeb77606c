// @vitest-environment node
// The browser build of the engine under Node: its edge cases, and runs of the
// default patch and a busy patch whose MIDI bytes, taps, outputs and beat
// equal the native engine's (the reference program) bit for bit.
import { existsSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { type Call, PLAN, stateLine } from '../../e2e/engine-calls';
import { BUSY_PATCH_FILE, referenceLines } from '../../e2e/engine-reference';
import init, { WasmEngine } from './lumerand';

const WASM_FILE = fileURLToPath(new URL('./generated/lumerand_bg.wasm', import.meta.url));

function moduleBytes(): Uint8Array {
  if (!existsSync(WASM_FILE)) throw new Error(`${WASM_FILE} is missing: run scripts/build-wasm first.`);
  return readFileSync(WASM_FILE);
}

const engines: WasmEngine[] = [];
function engine(patchJson: string): WasmEngine {
  const made = new WasmEngine(patchJson);
  engines.push(made);
  return made;
}

function run(target: WasmEngine, calls: Call[]): string[] {
  return calls.map((call) => {
    const bytes = call === 'reset' ? (target.reset(), new Uint8Array()) : target.step(call.ms, call.tempo);
    return stateLine(bytes, target.source_values(), target.output_values(), target.beat());
  });
}

// Compares line by line and shows only the first call that differs.
function expectSameLines(actual: string[], expected: string[]) {
  expect(actual.length).toBe(expected.length);
  const first = actual.findIndex((line, i) => line !== expected[i]);
  if (first >= 0) expect(`call ${first}: ${actual[first]}`).toBe(`call ${first}: ${expected[first]}`);
}

const BUSY = () => readFileSync(BUSY_PATCH_FILE, 'utf8');
// One output, no sources and no routes: its value is 0.5.
const oneOutput = (output: object) => JSON.stringify({ sources: [], outputs: [output] });

beforeAll(async () => {
  await init({ wasmBinary: moduleBytes() });
});

afterEach(() => {
  for (const made of engines.splice(0)) made.free();
});

describe('start-up', () => {
  it('gives every later call the instance of the first', async () => {
    const first = await init({ wasmBinary: moduleBytes() });
    expect(await init()).toBe(first);
  });

  it('fails when the module cannot be fetched, and a later call tries again', async () => {
    vi.resetModules();
    const fresh = await import('./lumerand');
    const fetchMock = vi.fn(async () => new Response('missing', { status: 404 }));
    vi.stubGlobal('fetch', fetchMock);
    try {
      await expect(fresh.default()).rejects.toThrow(/lumerand_bg\.wasm: HTTP 404/);
      expect(String(fetchMock.mock.calls[0][0])).toMatch(/\/generated\/lumerand_bg\.wasm$/);
      expect(() => new fresh.WasmEngine('{}')).toThrow(/init\(\)/);
      await fresh.default({ wasmBinary: moduleBytes() });
      expect(fresh.WasmEngine.default_patch()).toBe(WasmEngine.default_patch());
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe('equality with the native engine', () => {
  it.each([
    ['default patch', null, () => WasmEngine.default_patch()],
    ['busy patch', BUSY_PATCH_FILE, BUSY],
  ])('%s', (_name, patchFile, patchText) => {
    expectSameLines(run(engine(patchText()), PLAN), referenceLines(patchFile, PLAN));
  });
});

describe('step', () => {
  it('runs at most 256 steps per call, and none for 0', () => {
    const capped = engine(BUSY());
    const exact = engine(BUSY());
    expect(run(capped, [{ ms: 1000, tempo: 0 }])).toEqual(run(exact, [{ ms: 256, tempo: 0 }]));
    expect(capped.beat()).toBeCloseTo((256 * 133) / 60000, 6);

    const idle = engine(BUSY());
    expect(idle.step(0, 0)).toEqual(new Uint8Array());
    expect(idle.beat()).toBe(0);
    expect(idle.source_values()).toEqual(new Float32Array(64));
  });

  it.each([
    ['7-bit CC', { cc: 20, channel: 15 }, [0xbf, 20, 64]],
    ['14-bit CC', { cc: 3, channel: 15, fine: true }, [0xbf, 3, 64, 0xbf, 35, 0]],
    ['pitch bend', { cc: 0, channel: 15, message: 'bend' }, [0xef, 0, 64]],
    ['channel pressure, still three bytes', { cc: 0, channel: 15, message: 'pressure' }, [0xdf, 64, 0]],
    ['note', { cc: 0, channel: 15, dest: { kind: 'midiNote' }, volts: [-1, 1] }, [0x9f, 60, 100]],
    ['channel above 15, masked', { cc: 7, channel: 17 }, [0xb1, 7, 64]],
  ])('packs %s as status | channel, data1, data2', (_name, output, bytes) => {
    const target = engine(oneOutput(output));
    expect(Array.from(target.step(1, 0))).toEqual(bytes);
    expect(target.step(4, 0)).toEqual(new Uint8Array());
  });

  it.each([
    ['0', 120, 0],
    ['240', 240, 240],
    ['97.5', 97.5, 97.5],
    ['negative', 120, -60],
    ['NaN', 120, Number.NaN],
    ['infinite', 120, Number.POSITIVE_INFINITY],
    ['beyond the 32-bit range', 120, 1e40],
    ['0 as a 32-bit float', 120, 1e-50],
  ])('host tempo %s runs the beat at %s beats per minute', (_name, bpm, hostTempo) => {
    const target = engine(JSON.stringify({ sources: [], outputs: [], tempo: 120 }));
    target.step(250, hostTempo);
    expect(target.beat()).toBeCloseTo((250 * bpm) / 60000, 6);
  });
});

describe('patches', () => {
  it.each([
    ['{}', '{}'],
    ['not JSON', 'tempo: 90'],
    ['the empty text', ''],
    ['a patch with a wrong type', '{"sources":[],"outputs":[],"tempo":"fast"}'],
  ])('a constructor text %s gives the default patch', (_name, text) => {
    const calls: Call[] = [{ ms: 256, tempo: 0 }, { ms: 256, tempo: 0 }];
    expect(run(engine(text), calls)).toEqual(run(engine(WasmEngine.default_patch()), calls));
  });

  it.each([
    ['a patch that reads', '{"sources":[],"outputs":[]}', ''],
    ['the default patch', null, ''],
    ['{}', '{}', 'missing field `sources` at line 1 column 2'],
    ['the empty text', '', 'EOF while parsing a value at line 1 column 0'],
    ['a wrong type', '{"sources":[],"outputs":[],\n"tempo":"fast"}', 'invalid type: string "fast", expected f32 at line 2 column 14'],
    [
      'an unknown kind, in UTF-8',
      '{"sources":[{"shape":{"kind":"sïnus"},"rate":{"mode":"free","hz":1}}],"outputs":[]}',
      'unknown variant `sïnus`, expected one of `sine`, `triangle`, `saw`, `sawDown`, `sawUp`, `square`, ' +
        '`sampleHold`, `smoothRandom`, `morph`, `drawn`, `field`, `pendulum`, `lorenz`, `cvIn`, `wander` at line 1 column 37',
    ],
    ['a value out of its range', '{"sources":[],"outputs":[{"cc":256}]}', 'invalid value: integer `256`, expected u8 at line 1 column 34'],
  ])('patch_error of %s is the reader\'s error text', (_name, text, error) => {
    expect(WasmEngine.patch_error(text ?? WasmEngine.default_patch())).toBe(error);
  });

  it('patch_error leaves every engine as it was', () => {
    const target = engine(BUSY());
    const untouched = engine(BUSY());
    expect(WasmEngine.patch_error(JSON.stringify({ sources: [], outputs: [], tempo: 60 }))).toBe('');
    expect(WasmEngine.patch_error('[]')).toMatch(/^invalid length 0/);
    const calls: Call[] = [{ ms: 256, tempo: 0 }];
    expect(run(target, calls)).toEqual(run(untouched, calls));
  });

  it('writes the default patch as patch JSON', () => {
    const patch = JSON.parse(WasmEngine.default_patch());
    expect(patch.sources).toHaveLength(8);
    expect(patch.sources.map((s: { enabled: boolean }) => s.enabled)).toEqual([true, true, false, false, false, false, false, false]);
    expect(patch.routes).toHaveLength(8);
    expect(patch.outputs).toHaveLength(64);
    expect(patch.outputs[63].cc).toBe(79);
    expect(patch.tempo).toBe(120);
  });

  it('set_patch answers false and changes nothing for a text that does not read', () => {
    const target = engine(BUSY());
    const untouched = engine(BUSY());
    const calls: Call[] = [{ ms: 100, tempo: 0 }, { ms: 256, tempo: 0 }];
    target.step(100, 0);
    expect(target.set_patch('{"sources":[]}')).toBe(false);
    expect(target.set_patch('')).toBe(false);
    untouched.step(100, 0);
    expect(run(target, calls)).toEqual(run(untouched, calls));
  });

  it('set_patch answers true and installs a patch that reads', () => {
    const target = engine(BUSY());
    expect(target.set_patch(JSON.stringify({ sources: [], outputs: [], tempo: 60 }))).toBe(true);
    target.step(200, 0);
    expect(target.beat()).toBeCloseTo(0.2, 6);
    expect(target.output_values()).toEqual(new Float32Array(64).fill(0.5));
  });
});

describe('results and lifetime', () => {
  it('answers views that the next step overwrites, also after the module memory grew', async () => {
    const target = engine(BUSY());
    const twin = engine(BUSY());
    const both = (ms: number) => [target, twin].map((e) => Array.from(e.step(ms, 0)));
    both(10);
    const taps = target.source_values();
    const before = Array.from(taps);
    both(50);
    expect(Array.from(taps)).not.toEqual(before);
    expect(Array.from(taps)).toEqual(Array.from(twin.source_values()));

    // Growing the memory detaches every view made on it before.
    const module = await init();
    const buffer = module.HEAPU8.buffer;
    module._free(module._malloc(64 << 20));
    expect(module.HEAPU8.buffer).not.toBe(buffer);
    const [bytes, twinBytes] = both(100);
    expect(bytes.length).toBeGreaterThan(0);
    expect(bytes).toEqual(twinBytes);
    expect(Array.from(target.source_values())).toEqual(Array.from(twin.source_values()));
    expect(Array.from(target.output_values())).toEqual(Array.from(twin.output_values()));
  });

  it('reset starts the sources and the beat over', () => {
    const target = engine(BUSY());
    const fresh = engine(BUSY());
    target.step(256, 0);
    target.reset();
    expect(target.beat()).toBe(0);
    target.step(1, 0);
    fresh.step(1, 0);
    expect(target.beat()).toBe(fresh.beat());
  });

  it('refuses every call after free', () => {
    const target = new WasmEngine('{}');
    target.free();
    target.free();
    expect(() => target.step(1, 0)).toThrow(/freed/);
    expect(() => target.source_values()).toThrow(/freed/);
  });
});
