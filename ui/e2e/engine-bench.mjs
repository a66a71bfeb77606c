// Benchmark of the browser build against the native engine on the same busy
// patch (engine/wasm/reference/patches/busy.json), as a ratio from one run:
// the cost of one step(4) with the taps and outputs read, in Chromium, divided
// by the same work of the native engine (lumerand_wasm_bench, a release
// build). Target: at most 1.5.
//
//   cmake --preset release && cmake --build --preset release --target lumerand_wasm_bench
//   scripts/build-wasm
//   node ui/e2e/engine-bench.mjs
//
// LUMERAND_WASM_BENCH overrides the native benchmark's path.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { buildEnginePage, launchChromium, removeFolder, serveFolder } from './engine-page.mjs';

const patchFile = fileURLToPath(new URL('../../engine/wasm/reference/patches/busy.json', import.meta.url));
const nativeBench =
  process.env.LUMERAND_WASM_BENCH ??
  fileURLToPath(new URL('../../build/release/engine/lumerand_wasm_bench', import.meta.url));
if (!existsSync(nativeBench)) {
  console.error(`${nativeBench} is missing: build it with the release preset (see the top of this file).`);
  process.exit(1);
}

const CALLS = 20000; // 80 seconds of engine time per round
const ROUNDS = 7;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function nativeNanoseconds() {
  const report = JSON.parse(
    execFileSync(nativeBench, ['--benchmark_format=json', '--benchmark_min_time=1', '--benchmark_repetitions=5'], {
      encoding: 'utf8',
    }),
  );
  const runs = report.benchmarks.filter((b) => b.run_type === 'iteration');
  return median(runs.map((b) => b.real_time * { ns: 1, us: 1e3, ms: 1e6 }[b.time_unit]));
}

async function wasmNanoseconds() {
  const { outDir } = await buildEnginePage();
  const server = await serveFolder(outDir);
  const browser = await launchChromium();
  try {
    const page = await browser.context.newPage();
    await page.goto(server.url);
    const patch = readFileSync(patchFile, 'utf8');
    const rounds = [];
    for (let i = 0; i < ROUNDS; i++) {
      rounds.push(await page.evaluate(([text, calls]) => window.lumerandBench(text, calls), [patch, CALLS]));
    }
    return median(rounds);
  } finally {
    await browser.close();
    await server.close();
    await removeFolder(outDir);
  }
}

const wasm = await wasmNanoseconds();
const native = nativeNanoseconds();
const budget = 4e6; // four steps are due every 4 ms
console.log(`busy patch, one step(4) with taps and outputs read:`);
console.log(`  WebAssembly in Chromium  ${(wasm / 1000).toFixed(2)} us  (${((100 * wasm) / budget).toFixed(2)} % of its 4 ms)`);
console.log(`  native engine            ${(native / 1000).toFixed(2)} us  (${((100 * native) / budget).toFixed(2)} % of its 4 ms)`);
console.log(`  ratio                    ${(wasm / native).toFixed(2)} x native (target <= 1.5)`);
