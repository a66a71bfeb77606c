// The engine's own patch reader for tests under Node and jsdom: the browser
// build's module started from its file, asked as the page's gate asks it.
import { existsSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import init, { WasmEngine } from '../../src/engine/lumerand';
import type { PatchGate } from '../../src/model/engineAdapter';

// From the page's folder, where the tests run (jsdom gives modules no file
// addresses).
const WASM_FILE = resolve('src/engine/generated/lumerand_bg.wasm');

export async function engineReader(): Promise<PatchGate> {
  if (!existsSync(WASM_FILE)) throw new Error(`${WASM_FILE} is missing: run scripts/build-wasm first.`);
  await init({ wasmBinary: readFileSync(WASM_FILE) });
  return async (patchJson) => WasmEngine.patch_error(patchJson) || null;
}
