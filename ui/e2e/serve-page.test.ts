// scripts/serve-page, the command that serves the built page for a plain
// browser: started as a user starts it, it prints an address on 127.0.0.1
// that serves every file of dist/ as built, with the content types the page
// needs (a module script, WebAssembly), until it is stopped; without a built
// page it refuses with the command that builds one.
import { describe, expect, it } from 'vitest';
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { once } from 'node:events';
import { copyFile, mkdir, mkdtemp, readdir, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { DIST } from './support/static-server';

const SCRIPT = fileURLToPath(new URL('../../scripts/serve-page', import.meta.url));

async function distFiles(dir = DIST): Promise<string[]> {
  const entries = await readdir(dir, { withFileTypes: true });
  const nested = await Promise.all(
    entries.map((e) => (e.isDirectory() ? distFiles(join(dir, e.name)) : ['/' + relative(DIST, join(dir, e.name))])),
  );
  return nested.flat();
}

// The first address the server prints, or a failure with everything it
// printed if it ends first. Vite colours the port where it thinks colour is
// wanted (CI set in the environment is enough), so colour codes are taken out
// before the address is looked for.
function printedAddress(server: ChildProcess): Promise<string> {
  return new Promise((found, failed) => {
    let printed = '';
    const read = (chunk: Buffer) => {
      printed += chunk.toString().replace(/\x1b\[[0-9;]*m/g, '');
      const address = /http:\/\/127\.0\.0\.1:\d+\//.exec(printed);
      if (address) found(address[0]);
    };
    server.stdout!.on('data', read);
    server.stderr!.on('data', read);
    server.once('exit', (code) => failed(new Error(`serve-page ended (${code}) before printing an address:\n${printed}`)));
  });
}

describe('scripts/serve-page', () => {
  it('serves every file of the built page at the address it prints, until stopped', async () => {
    // A server of the user's own left running must not stop this one.
    const server = spawn(SCRIPT, ['--bypass-lock'], { stdio: ['ignore', 'pipe', 'pipe'] });
    const exited = once(server, 'exit');
    try {
      const address = await printedAddress(server);

      const index = await fetch(address);
      expect(index.status).toBe(200);
      expect(await index.text()).toBe(await readFile(join(DIST, 'index.html'), 'utf8'));

      const files = await distFiles();
      expect(files.some((f) => f.endsWith('.wasm'))).toBe(true);
      for (const file of files) {
        const response = await fetch(new URL(file.slice(1), address));
        expect(response.status, file).toBe(200);
        expect(Buffer.from(await response.arrayBuffer()).equals(await readFile(join(DIST, file))), file).toBe(true);
        const type = response.headers.get('content-type') ?? '';
        if (file.endsWith('.wasm')) expect(type, file).toBe('application/wasm');
        if (file.endsWith('.js')) expect(type, file).toMatch(/^text\/javascript/);
      }

      server.kill('SIGINT'); // Ctrl-C
      await exited;
      await expect(fetch(address)).rejects.toThrow();
    } finally {
      if (server.exitCode === null && server.signalCode === null) server.kill('SIGKILL');
    }
  });

  it('refuses to start without a built page and names the command that builds it', async () => {
    const tree = await mkdtemp(join(tmpdir(), 'serve-page-'));
    try {
      await mkdir(join(tree, 'scripts'));
      await mkdir(join(tree, 'ui'));
      await copyFile(SCRIPT, join(tree, 'scripts', 'serve-page'));
      const run = spawnSync(join(tree, 'scripts', 'serve-page'), { encoding: 'utf8', timeout: 30_000 });
      expect(run.status).toBe(1);
      expect(run.stderr).toContain('run scripts/build-page first');
      expect(run.stdout).not.toMatch(/http:/);
    } finally {
      await rm(tree, { recursive: true, force: true });
    }
  });
});
