// The browser build of the engine in Chromium: the page build emits the loader
// as a chunk of its own and the module as a hashed asset that the loader
// fetches beside itself, a failed fetch fails start-up, and runs of the
// default and the busy patch equal the native engine's bit for bit.
import { readFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { PLAN } from './engine-calls';
import { buildEnginePage, launchChromium, removeFolder, serveFolder } from './engine-page.mjs';
import { BUSY_PATCH_FILE, referenceLines } from './engine-reference';

let page: Page;
let assets: string[];
let server: Awaited<ReturnType<typeof serveFolder>>;
const cleanups: (() => Promise<void>)[] = [];

beforeAll(async () => {
  const built = await buildEnginePage();
  cleanups.push(() => removeFolder(built.outDir));
  assets = built.assets;
  server = await serveFolder(built.outDir);
  cleanups.push(server.close);
  const browser = await launchChromium();
  cleanups.push(browser.close);
  page = await browser.context.newPage();
  await page.goto(server.url);
}, 120_000);

afterAll(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
});

describe('loader in Chromium', () => {
  it('starts from the hashed module that the page build emits beside the loader chunk', async () => {
    expect(assets.filter((name) => /^lumerand-[\w-]+\.js$/.test(name))).toHaveLength(1);
    const modules = assets.filter((name) => /^lumerand_bg-[\w-]+\.wasm$/.test(name));
    expect(modules).toHaveLength(1);
    expect(await page.evaluate(() => window.lumerandStart())).toBe('ok');
    expect(server.requests).toContain(`/assets/${modules[0]}`);
  });

  it('fails start-up when the module cannot be fetched', async () => {
    const other = await page.context().newPage();
    try {
      await other.route('**/*.wasm', (route) => route.fulfill({ status: 404, body: 'missing' }));
      await other.goto(server.url);
      expect(await other.evaluate(() => window.lumerandStart())).toMatch(/^failed: .*lumerand_bg-.*HTTP 404/);
    } finally {
      await other.close();
    }
  });
});

describe('equality with the native engine in Chromium', () => {
  it.each([
    ['default patch', null],
    ['busy patch', BUSY_PATCH_FILE],
  ])('%s', async (_name, patchFile) => {
    const patchJson = patchFile ? readFileSync(patchFile, 'utf8') : null;
    const actual = await page.evaluate(([text, calls]) => window.lumerandRun(text, calls), [patchJson, PLAN] as const);
    const expected = referenceLines(patchFile, PLAN);
    expect(actual.length).toBe(expected.length);
    const first = actual.findIndex((line, i) => line !== expected[i]);
    if (first >= 0) expect(`call ${first}: ${actual[first]}`).toBe(`call ${first}: ${expected[first]}`);
  }, 60_000);
});
