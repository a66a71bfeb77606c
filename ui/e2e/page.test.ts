// The built page in Chromium: it loads from a plain static server, mounts
// into #app without console errors, and every file it references is part of
// the build.
import { describe, expect, it } from 'vitest';
import { readdir, readFile } from 'node:fs/promises';
import { join, relative } from 'node:path';
import { DIST, serveStatic } from './support/static-server';
import { browserSuite } from './support/suite';

const suite = browserSuite(serveStatic);

async function distFiles(dir = DIST): Promise<string[]> {
  const entries = await readdir(dir, { withFileTypes: true });
  const nested = await Promise.all(
    entries.map((e) => (e.isDirectory() ? distFiles(join(dir, e.name)) : ['/' + relative(DIST, join(dir, e.name))])),
  );
  return nested.flat();
}

describe('the built page', () => {
  it('mounts into #app with no console errors or failed requests', async () => {
    const page = await suite.browser.context.newPage();
    const problems: string[] = [];
    page.on('console', (m) => m.type() === 'error' && problems.push(`console: ${m.text()}`));
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`));
    page.on('response', (r) => r.status() >= 400 && problems.push(`${r.status()}: ${r.url()}`));

    await page.goto(`${suite.server.url}/index.html`, { waitUntil: 'networkidle' });
    await expect.poll(() => page.locator('#app h1').textContent()).toBe('Vantorell Lumerand');
    expect(await page.title()).toBe('Vantorell Lumerand');
    expect(await page.locator('body > div#app').count()).toBe(1);
    const background = await page.evaluate(() => getComputedStyle(document.querySelector('#app > .frame')!).backgroundColor);
    expect(background).toBe('rgb(14, 16, 19)');
    expect(problems).toEqual([]);
    await page.close();
  });

  it('references only files of the build, and the build holds the files it should', async () => {
    const files = new Set(await distFiles());
    const html = await readFile(join(DIST, 'index.html'), 'utf8');
    const referenced = new Set<string>();
    for (const m of html.matchAll(/(?:src|href)="([^"]+)"/g)) referenced.add(m[1]);
    for (const file of files) {
      if (!file.endsWith('.js')) continue;
      const script = await readFile(join(DIST, file), 'utf8');
      // Imports between chunks ("./core-x.js"), preload lists ("assets/core-x.js")
      // and assets resolved against the script ("lumerand_bg-x.wasm").
      for (const m of script.matchAll(/["'`](\.\/|assets\/)?([\w.-]+-[\w-]{8}\.(?:js|css|wasm))["'`]/g)) {
        referenced.add(`/assets/${m[2]}`);
      }
    }
    expect(referenced.size).toBeGreaterThan(2);
    for (const path of referenced) expect(files, `${path} is referenced`).toContain(path);

    const names = [...files].map((f) => f.replace(/-[\w-]{8}\./, '-<hash>.')).sort();
    expect(names).toEqual(
      expect.arrayContaining([
        '/index.html',
        '/assets/index-<hash>.js',
        '/assets/index-<hash>.css',
        '/assets/core-<hash>.js',
        '/assets/window-<hash>.js',
        '/assets/webview-<hash>.js',
        '/assets/app-<hash>.js',
        '/assets/image-<hash>.js',
        '/assets/dist-js-<hash>.js',
      ]),
    );
  });
});
