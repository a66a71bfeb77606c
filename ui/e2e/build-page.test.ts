// scripts/build-page builds the page again only when something it is made
// from has changed, so that a second scripts/run neither rebuilds the page
// nor compresses and links the program again. Run on a small tree of its own
// with an `npm` that writes dist/ and notes each build, so the real page
// build is not touched.
import { afterEach, describe, expect, it } from 'vitest';
import { spawnSync } from 'node:child_process';
import { chmod, copyFile, mkdir, mkdtemp, readFile, rm, utimes, writeFile } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const SCRIPT = fileURLToPath(new URL('../../scripts/build-page', import.meta.url));

// The page's own files and files the build does not read.
const TREE: Record<string, string> = {
  'ui/package.json': '{"name":"page"}\n',
  'ui/index.html': '<div id="app"></div>\n',
  'ui/src/main.ts': 'mount();\n',
  'ui/src/engine/generated/lumerand_bg.wasm': 'wasm 1\n',
  'ui/node_modules/.package-lock.json': '{"packages":{"node_modules/vite":{"version":"8.4.4"}}}\n',
  'ui/e2e/page.test.ts': 'test();\n',
  'ui/README.md': '# ui\n',
};

// An npm that notes its arguments and writes dist/ as a page build would,
// or, when FAIL_BUILD is set, fails half-way with part of dist/ written.
const FAKE_NPM = `#!/bin/sh
echo "$*" >>"$BUILD_CALLS"
mkdir -p ui/dist/assets
if [ -n "$FAIL_BUILD" ]; then echo half >ui/dist/index.html; exit 1; fi
echo page >ui/dist/index.html
echo script >ui/dist/assets/index.js
`;

const trees: string[] = [];
afterEach(async () => {
  for (const tree of trees.splice(0)) await rm(tree, { recursive: true, force: true });
});

async function makeTree(): Promise<string> {
  const tree = await mkdtemp(join(tmpdir(), 'build-page-'));
  trees.push(tree);
  for (const [path, text] of Object.entries(TREE)) {
    await mkdir(dirname(join(tree, path)), { recursive: true });
    await writeFile(join(tree, path), text);
  }
  await mkdir(join(tree, 'scripts'));
  await copyFile(SCRIPT, join(tree, 'scripts', 'build-page'));
  await mkdir(join(tree, 'bin'));
  await writeFile(join(tree, 'bin', 'npm'), FAKE_NPM);
  await chmod(join(tree, 'bin', 'npm'), 0o755);
  return tree;
}

// Runs the tree's build-page; says whether it built the page.
async function buildPage(tree: string, failBuild = false): Promise<{ status: number | null; built: boolean }> {
  const calls = join(tree, 'calls');
  await rm(calls, { force: true });
  const run = spawnSync(join(tree, 'scripts', 'build-page'), {
    encoding: 'utf8',
    timeout: 30_000,
    env: {
      ...process.env,
      PATH: `${join(tree, 'bin')}:${process.env.PATH}`,
      BUILD_CALLS: calls,
      FAIL_BUILD: failBuild ? '1' : '',
    },
  });
  const built = existsSync(calls);
  if (built) expect(await readFile(calls, 'utf8')).toBe('--prefix ui run build\n');
  return { status: run.status, built };
}

const edit = (path: string, text: string) => (tree: string) => writeFile(join(tree, path), text);
const remove = (path: string) => (tree: string) => rm(join(tree, path), { recursive: true });
const touch = (path: string) => (tree: string) => utimes(join(tree, path), new Date(), new Date(Date.now() + 5000));

describe('scripts/build-page', () => {
  it.each([
    { change: 'nothing', apply: async () => {}, builds: false },
    { change: 'a source file only touched', apply: touch('ui/src/main.ts'), builds: false },
    { change: 'a browser test', apply: edit('ui/e2e/page.test.ts', 'test(2);\n'), builds: false },
    { change: 'a document', apply: edit('ui/README.md', '# the page\n'), builds: false },
    { change: 'a source file', apply: edit('ui/src/main.ts', 'mount(2);\n'), builds: true },
    { change: 'a new source file', apply: edit('ui/src/more.ts', 'more();\n'), builds: true },
    { change: 'a removed source file', apply: remove('ui/index.html'), builds: true },
    {
      change: "the engine's browser build",
      apply: edit('ui/src/engine/generated/lumerand_bg.wasm', 'wasm 2\n'),
      builds: true,
    },
    { change: 'the installed dependencies', apply: edit('ui/node_modules/.package-lock.json', '{}\n'), builds: true },
    { change: 'a file of the build output', apply: edit('ui/dist/assets/index.js', 'edited\n'), builds: true },
    { change: 'the whole build output, removed', apply: remove('ui/dist'), builds: true },
    { change: 'the stamp, removed', apply: remove('build/page.stamp'), builds: true },
  ])('after a build, $change: builds again is $builds', async ({ apply, builds }) => {
    const tree = await makeTree();
    expect(await buildPage(tree)).toEqual({ status: 0, built: true });
    await apply(tree);
    expect(await buildPage(tree)).toEqual({ status: 0, built: builds });
    expect(await readFile(join(tree, 'ui/dist/index.html'), 'utf8')).toBe('page\n');
    // Whatever the second run did, a third with nothing changed builds nothing.
    expect(await buildPage(tree)).toEqual({ status: 0, built: false });
  });

  it('takes a build that failed as not done, also over an earlier good one', async () => {
    const tree = await makeTree();
    expect(await buildPage(tree, true)).toEqual({ status: 1, built: true });
    expect(await buildPage(tree)).toEqual({ status: 0, built: true });

    await edit('ui/src/main.ts', 'mount(2);\n')(tree);
    expect(await buildPage(tree, true)).toEqual({ status: 1, built: true });
    expect(await buildPage(tree)).toEqual({ status: 0, built: true });
    expect(await buildPage(tree)).toEqual({ status: 0, built: false });
    expect(await readFile(join(tree, 'ui/dist/index.html'), 'utf8')).toBe('page\n');
  });
});
