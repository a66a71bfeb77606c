// Every patch that enters the page in a plain browser passes the WebAssembly
// engine's reader: a broken preset is refused with the reader's text and the
// patch being edited stays (and edits still reach the engine); a broken
// stored patch gives the Starter patch and a note; a patch the reader takes
// but the views cannot show gives a way back, never an empty window.
import { beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { PatchGate } from '../src/model/engineAdapter';
import { engineReader } from './support/engine-reader';
import { serveStatic } from './support/static-server';
import { browserSuite } from './support/suite';

const suite = browserSuite(serveStatic);
let reader: PatchGate;
beforeAll(async () => {
  reader = await engineReader();
});

const PATCH_KEY = 'vantorell.lumerand.patch';
const PRESETS_KEY = 'vantorell.lumerand.presets';
const CURRENT_KEY = 'vantorell.lumerand.current';
const LAMP = '.lamp[data-beat]';
const TEMPO = 'input[aria-label="Tempo (BPM)"]';

const source = { shape: { kind: 'sine' }, rate: { mode: 'free', hz: 1 } };
const patchWith = (change: (p: Record<string, any>) => void): unknown => {
  const p: Record<string, any> = { sources: [structuredClone(source)], routes: [], outputs: [{ cc: 3 }], tempo: 66 };
  change(p);
  return p;
};

// Broken patches, each with (a part of) the reader's error text.
const BROKEN: [string, unknown, string][] = [
  ['an unknown kind', patchWith((p) => (p.sources[0].shape = { kind: 'sinus' })), 'unknown variant `sinus`, expected one of'],
  ['a wrong type', patchWith((p) => (p.sources[0].rate.hz = 'fast')), 'invalid type: string "fast", expected f32'],
  ['a value out of its range', patchWith((p) => (p.outputs[0].cc = 256)), 'invalid value: integer `256`, expected u8'],
  ['an output whose dest is null', patchWith((p) => (p.outputs[0].dest = null)), 'invalid type: null, expected internally tagged enum Dest'],
  ['lists missing', { tempo: 90 }, 'missing field `sources`'],
];

// A page opened on the given local storage, with its errors collected.
async function openPage(storage: Record<string, string>): Promise<Page & { errors: string[] }> {
  const page = (await suite.browser.context.newPage()) as Page & { errors: string[] };
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.addInitScript((items: Record<string, string>) => {
    localStorage.clear();
    for (const [key, value] of Object.entries(items)) localStorage.setItem(key, value);
  }, storage);
  await page.goto(`${suite.server.url}/index.html`);
  return page;
}

// The beat rate the engine runs at, in beats per second, over at least 1.5 s.
async function beatRate(page: Page): Promise<number> {
  const at = () => page.evaluate((lamp) => [performance.now(), Number(document.querySelector(lamp)!.getAttribute('data-beat'))], LAMP);
  const [t0, b0] = await at();
  let last = [t0, b0];
  await expect.poll(async () => ((last = await at()), last[0] - t0), { timeout: 10_000, interval: 100 }).toBeGreaterThan(1500);
  return ((last[1] - b0) * 1000) / (last[0] - t0);
}

// Eight sources, whose list fills the presets panel of a small window.
const good = JSON.stringify(patchWith((p) => ((p.tempo = 150), (p.sources = Array.from({ length: 8 }, () => structuredClone(source))))));

describe('a broken preset loaded in a browser', () => {
  it.each(BROKEN)('with %s shows the reader\'s error and keeps the patch; an edit reaches the engine', async (_case, broken, error) => {
    // An unsaved patch: loading asks first.
    const page = await openPage({ [PATCH_KEY]: good, [PRESETS_KEY]: JSON.stringify({ Broken: broken }) });
    // The smallest window, where the error line falls below the sources.
    await page.setViewportSize({ width: 900, height: 560 });
    await expect.poll(() => page.locator(LAMP).count(), { timeout: 20_000 }).toBeGreaterThan(0);
    await page.locator('button.name[title="Load Broken"]').click();
    await page.getByRole('button', { name: 'Load', exact: true }).click();
    const line = page.locator('.error[role="alert"]');
    await expect.poll(() => line.textContent(), { timeout: 10_000 }).toContain(`\u201cBroken\u201d can't be loaded: ${error}`);
    // At its place in the stored preset, not in the page's migrated text.
    expect(await line.textContent()).toBe(`\u201cBroken\u201d can't be loaded: ${await reader(JSON.stringify(broken))}`);
    // Scrolled into sight, whole.
    const [shown, tree] = await Promise.all([line.boundingBox(), page.locator('.tree').boundingBox()]);
    expect(shown!.y).toBeGreaterThanOrEqual(tree!.y);
    expect(shown!.y + shown!.height).toBeLessThanOrEqual(tree!.y + tree!.height);
    expect(await page.locator(TEMPO).inputValue()).toBe('150');
    expect(await page.locator('.badge').first().textContent()).toBe('unsaved');
    expect(await page.evaluate((key) => localStorage.getItem(key), CURRENT_KEY)).toBeNull();
    await page.locator(TEMPO).fill('300');
    await page.locator(TEMPO).dispatchEvent('change');
    const rate = await beatRate(page);
    expect(rate).toBeGreaterThan(4.4);
    expect(rate).toBeLessThan(5.6);
    expect(page.errors).toEqual([]);
    await page.close();
  });
});

describe('a broken stored patch in a browser', () => {
  it.each([...BROKEN, ['not JSON', undefined, 'at line 1 column'] as [string, unknown, string]])(
    'with %s starts with the Starter patch and a note',
    async (_case, broken, error) => {
      const page = await openPage({ [PATCH_KEY]: broken === undefined ? '{"sources":[' : JSON.stringify(broken) });
      const note = page.locator('.note[role="status"]');
      await expect.poll(() => note.textContent(), { timeout: 20_000 }).toContain("The last patch couldn't be read (");
      expect(await note.textContent()).toContain(error);
      expect(await note.textContent()).toContain('so Lumerand started with the Starter patch.');
      expect(await page.locator('#app .frame').count()).toBe(1);
      expect(await page.locator(TEMPO).inputValue()).toBe('120');
      await note.getByRole('button', { name: 'Dismiss' }).click();
      await expect.poll(() => note.count()).toBe(0);
      expect(page.errors).toEqual([]);
      await page.close();
    },
  );

  it('that the reader takes but the window cannot show gives a way back', async () => {
    // Array forms read as records, which the views do not show.
    const page = await openPage({
      [PATCH_KEY]: JSON.stringify({ sources: [[true, { kind: 'sine' }, { mode: 'free', hz: 1 }]], outputs: [], tempo: 77 }),
    });
    const failed = page.locator('.failed[role="alert"]');
    await expect.poll(() => failed.count(), { timeout: 20_000 }).toBe(1);
    expect(await failed.textContent()).toContain("Lumerand can't show this patch");
    await failed.getByRole('button', { name: 'Start with the Starter patch' }).click();
    await expect.poll(() => page.locator('#app .frame').count()).toBe(1);
    expect(await page.locator(TEMPO).inputValue()).toBe('120');
    expect(JSON.parse((await page.evaluate((key) => localStorage.getItem(key), PATCH_KEY))!).tempo).toBe(120);
    await page.close();
  });
});
