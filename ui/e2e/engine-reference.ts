// Runs the native reference program (engine/wasm/reference) for the equality
// tests. Its path comes from LUMERAND_WASM_REFERENCE, else the release build's
// (scripts/test builds it), else the dev build's.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { type Call, referencePlan } from './engine-calls';

export const BUSY_PATCH_FILE = fileURLToPath(
  new URL('../../engine/wasm/reference/patches/busy.json', import.meta.url),
);

const BUILD_FOLDER = fileURLToPath(new URL('../../build', import.meta.url));
const BUILD_PATHS = ['release', 'dev'].map((preset) =>
  join(BUILD_FOLDER, preset, 'engine/wasm/reference/lumerand_wasm_reference'),
);

export function referenceProgram(): string {
  const path = process.env.LUMERAND_WASM_REFERENCE ?? BUILD_PATHS.find(existsSync) ?? BUILD_PATHS[0];
  if (!existsSync(path)) {
    throw new Error(
      `The native reference program is missing at ${path}. Build it with ` +
        '`cmake --preset release && cmake --build --preset release --target lumerand_wasm_reference` ' +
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
