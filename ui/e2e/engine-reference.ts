// Runs the native reference program (engine/wasm/reference) for the equality
// tests. Its path comes from LUMERAND_WASM_REFERENCE, else the dev build's.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { type Call, referencePlan } from './engine-calls';

export const BUSY_PATCH_FILE = fileURLToPath(
  new URL('../../engine/wasm/reference/patches/busy.json', import.meta.url),
);

const DEV_BUILD_PATH = fileURLToPath(
  new URL('../../build/dev/engine/wasm/reference/lumerand_wasm_reference', import.meta.url),
);

export function referenceProgram(): string {
  const path = process.env.LUMERAND_WASM_REFERENCE ?? DEV_BUILD_PATH;
  if (!existsSync(path)) {
    throw new Error(
      `The native reference program is missing at ${path}. Build it with ` +
        '`cmake --preset dev && cmake --build --preset dev --target lumerand_wasm_reference` ' +
        'or point LUMERAND_WASM_REFERENCE at it.',
    );
  }
  return path;
}

// The state lines after each call; `patchFile` null runs the default patch.
export function referenceLines(patchFile: string | null, calls: Call[]): string[] {
  const output = execFileSync(referenceProgram(), [patchFile ?? '-', referencePlan(calls)], {
    encoding: 'utf8',
    maxBuffer: 256 * 1024 * 1024,
  });
  return output.trimEnd().split('\n');
}
