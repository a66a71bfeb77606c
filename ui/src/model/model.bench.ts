// Script time of the model's per-frame work: one poll's readout into the live
// store and its histories, a commit with a full undo history, and one
// animation frame of the browser adapter with the real WebAssembly engine.
// Run: cd ui && npx vitest bench --run --project page src/model/model.bench.ts
import { readFileSync } from 'node:fs';
import { bench, describe } from 'vitest';
import init, { WasmEngine } from '../engine/lumerand';
import { applyReadout } from './live.svelte';
import { commit, patchStore } from './patch.svelte';
import { browserAdapter } from './engineAdapter';

// A desktop readout of one display frame (60 Hz): four trace frames.
const readout = {
  sources: Array.from({ length: 64 }, () => Math.random()),
  outputs: Array.from({ length: 64 }, () => Math.random()),
  trace: Array.from({ length: 4 * 128 }, () => Math.random()),
  clock: null,
  clock_playing: false,
  cv_inputs: [],
  beat: 1.5,
};

describe('live store', () => {
  bench('one poll: readout and history update', () => {
    readout.beat += 0.01;
    applyReadout(readout);
  });
});

// 400 separate commits on a clock that jumps a second each time (the last
// 200 of them drop the oldest snapshot), timed with the process's clock; the
// page's clock is restored for the benchmark runner.
const realNow = performance.now.bind(performance);
let clock = 0;
performance.now = () => (clock += 1000);
const t0 = process.hrtime.bigint();
for (let i = 0; i < 400; i++) {
  patchStore.tempo = 20 + (i % 280);
  commit();
}
const perCommit = Number(process.hrtime.bigint() - t0) / 400 / 1e6;
performance.now = realNow;
console.log(`separate commits with a full history: ${perCommit.toFixed(3)} ms each`);

describe('patch store', () => {
  bench('commit with 200 undo steps', () => {
    patchStore.sources[0].depth = Math.random();
    commit();
  });
});

const wasm = readFileSync('src/engine/generated/lumerand_bg.wasm') // run from ui/;
await init({ wasmBinary: wasm });
let now = 0;
const adapter = await browserAdapter(JSON.parse(JSON.stringify(patchStore)), {
  now: () => now,
  makeEngine: async (json) => new WasmEngine(json),
});

describe('browser adapter', () => {
  bench('one animation frame (16.7 ms of engine time) with its history update', async () => {
    now += 1000 / 60;
    applyReadout(await adapter.poll());
  });
});
