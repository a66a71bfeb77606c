// scripts/build-wasm, which puts the engine's browser build among the page's
// sources: a build that fails fails the script and leaves the page's copy as
// it was; a build with nothing to do says nothing and touches nothing. Run on
// a small tree of its own with a `cmake` that plays Ninja's part, so the real
// browser build is not touched.
import { afterEach, describe, expect, it } from 'vitest';
import { spawnSync } from 'node:child_process';
import { chmod, copyFile, mkdir, mkdtemp, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const SCRIPT = fileURLToPath(new URL('../../scripts/build-wasm', import.meta.url));
const GENERATED = 'ui/src/engine/generated';
const FILES = ['lumerand_bg.mjs', 'lumerand_bg.wasm', 'lumerand_bg.d.mts'];

// A cmake that configures by writing build.ninja and builds the module
// ENGINE names, with nothing to do while that one is built, or fails with a
// compiler's error when FAIL_BUILD is set. emcmake runs what it is given.
const FAKE_CMAKE = `#!/bin/sh
if [ "$1" != --build ]; then mkdir -p build/wasm; : >build/wasm/build.ninja; exit 0; fi
echo "[0/2] Re-checking globbed directories..."
if [ -n "$FAIL_BUILD" ]; then echo "exports.cpp:1:2: error: broken"; echo "ninja: build stopped: subcommand failed."; exit 1; fi
if [ "$(cat build/wasm/module/lumerand_bg.wasm 2>/dev/null)" = "wasm $ENGINE" ]; then echo "ninja: no work to do."; exit 0; fi
mkdir -p build/wasm/module
echo "glue $ENGINE" >build/wasm/module/lumerand_bg.mjs
echo "wasm $ENGINE" >build/wasm/module/lumerand_bg.wasm
echo "[2/2] Linking CXX executable module/lumerand_bg.mjs"
`;

const trees: string[] = [];
afterEach(async () => {
  for (const tree of trees.splice(0)) await rm(tree, { recursive: true, force: true });
});

async function makeTree(): Promise<string> {
  const tree = await mkdtemp(join(tmpdir(), 'build-wasm-'));
  trees.push(tree);
  await mkdir(join(tree, 'scripts'));
  await copyFile(SCRIPT, join(tree, 'scripts', 'build-wasm'));
  await mkdir(join(tree, 'engine', 'wasm'), { recursive: true });
  await writeFile(join(tree, 'engine', 'wasm', 'lumerand_bg.d.mts'), 'export class WasmEngine {}\n');
  await mkdir(join(tree, 'bin'));
  await writeFile(join(tree, 'bin', 'cmake'), FAKE_CMAKE);
  await writeFile(join(tree, 'bin', 'emcmake'), '#!/bin/sh\nexec "$@"\n');
  for (const tool of ['cmake', 'emcmake']) await chmod(join(tree, 'bin', tool), 0o755);
  return tree;
}

function buildWasm(tree: string, engine: string, failBuild = false) {
  return spawnSync(join(tree, 'scripts', 'build-wasm'), {
    encoding: 'utf8',
    timeout: 30_000,
    env: {
      ...process.env,
      PATH: `${join(tree, 'bin')}:${process.env.PATH}`,
      ENGINE: engine,
      FAIL_BUILD: failBuild ? '1' : '',
    },
  });
}

// Each generated file's text and modification time.
async function generated(tree: string): Promise<Record<string, [string, number]>> {
  const files: Record<string, [string, number]> = {};
  for (const file of FILES) {
    const path = join(tree, GENERATED, file);
    files[file] = [await readFile(path, 'utf8'), (await stat(path)).mtimeMs];
  }
  return files;
}

describe('scripts/build-wasm', () => {
  it('puts a new build among the page sources and leaves them alone while nothing is to do', async () => {
    const tree = await makeTree();
    expect(buildWasm(tree, 'one').status).toBe(0);
    const first = await generated(tree);
    expect(first['lumerand_bg.wasm'][0]).toBe('wasm one\n');
    expect(first['lumerand_bg.d.mts'][0]).toBe('export class WasmEngine {}\n');

    const idle = buildWasm(tree, 'one');
    expect(idle.status).toBe(0);
    expect(idle.stdout).not.toContain('no work to do');
    expect(idle.stdout).not.toContain('Re-checking globbed directories');
    expect(await generated(tree)).toEqual(first);

    expect(buildWasm(tree, 'two').status).toBe(0);
    const second = await generated(tree);
    expect(second['lumerand_bg.mjs'][0]).toBe('glue two\n');
    expect(second['lumerand_bg.wasm'][0]).toBe('wasm two\n');
    expect(second['lumerand_bg.d.mts']).toEqual(first['lumerand_bg.d.mts']);
  });

  it('fails when the build fails, with its error, and keeps the earlier build', async () => {
    const tree = await makeTree();
    expect(buildWasm(tree, 'one').status).toBe(0);
    const before = await generated(tree);

    const failed = buildWasm(tree, 'two', true);
    expect(failed.status).not.toBe(0);
    expect(failed.stdout).toContain('error: broken');
    expect(await generated(tree)).toEqual(before);
  });
});
