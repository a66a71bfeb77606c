// The patch editors in Chromium on the browser host: a grid drag through
// zero, painting the drawn table, Scala files given through the file chooser
// and presets kept in local storage.
import { describe, expect, it } from 'vitest';
import { rm, writeFile, mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { serveEditorsPage } from './support/editors';
import { browserSuite } from './support/suite';

const suite = browserSuite(serveEditorsPage);

async function open(query: string): Promise<Page> {
  const page = await suite.browser.context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(`${suite.server.url}/index.html?${query}`);
  await page.waitForSelector('.frame');
  return page;
}

const routes = (page: Page) => page.evaluate(() => JSON.parse(JSON.stringify((window as any).patch.routes)));

describe('the editors in a browser', () => {
  it('drags a grid cell through zero: the route goes, then comes back at the end', async () => {
    const page = await open('centre=grid');
    await page.getByRole('button', { name: 'Grid', exact: true }).click();
    const cell = page.getByRole('slider', { name: '1 · Sine · A → 2 · Triangle Speed' });
    const box = (await cell.boundingBox())!;
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + box.width - 2, y);
    await page.mouse.down();
    expect((await routes(page)).filter((r: any) => r.to === 'source')).toHaveLength(1);
    await page.mouse.move(box.x + box.width / 2 - 0.5 * (box.width - 4) - 0, y, { steps: 1 });
    await page.mouse.move(box.x + box.width / 2 + 0, y);
    await page.mouse.move(box.x + 2, y, { steps: 4 });
    await page.mouse.up();
    const after = (await routes(page)).filter((r: any) => r.to === 'source');
    expect(after).toHaveLength(1);
    expect(after[0].amount).toBeLessThan(-0.9);
    await page.close();
  });

  // A live marker moves on every frame: it must do so on its own layer, by a
  // transform, without laying out or repainting the page around it (every
  // marker's move once repainted the whole window behind the full-window
  // grid, a thousand sliders).
  it('moves the full-window grid\'s live markers without laying out or painting', async () => {
    const page = await open('centre=grid');
    await page.evaluate(() => {
      const patch = (window as any).patch;
      patch.sources[1].enabled = true;
      patch.routes.push(
        { from: 0, tap: 0, to: 'source', index: 0, param: 'rate', amount: 0.5 },
        { from: 0, tap: 0, to: 'source', index: 1, param: 'rate', amount: -1 },
      );
    });
    await page.getByRole('button', { name: 'Grid', exact: true }).click();
    await page.getByRole('button', { name: 'Maximize the modulation grid' }).click();
    const markers = page.getByRole('dialog').locator('.live');
    await expect.poll(() => markers.count()).toBe(2);
    await page.waitForTimeout(300);
    const moves = await page.evaluate(() => {
      const seen = { count: 0 };
      const watch = new MutationObserver((records) => (seen.count += records.length));
      for (const marker of document.querySelectorAll('[role="dialog"] .live')) watch.observe(marker, { attributes: true });
      (window as any).markerMoves = seen;
      return seen.count;
    });
    const cdp = await page.context().newCDPSession(page);
    const events: { name: string }[] = [];
    cdp.on('Tracing.dataCollected', (data) => events.push(...(data.value as { name: string }[])));
    const done = new Promise((end) => cdp.once('Tracing.tracingComplete', end));
    await cdp.send('Tracing.start', { categories: 'devtools.timeline', transferMode: 'ReportEvents' });
    await page.waitForTimeout(1000);
    await cdp.send('Tracing.end');
    await done;
    const moved = await page.evaluate(() => (window as any).markerMoves.count);
    expect(moved - moves).toBeGreaterThan(10);
    const frames = events.filter((e) => e.name === 'UpdateLayoutTree').length;
    expect(frames).toBeGreaterThan(10);
    expect(events.filter((e) => e.name === 'Layout' || e.name === 'Paint').map((e) => e.name)).toEqual([]);
    await page.close();
  });

  // Each row of the full-window grid shows its tap's scope; a canvas per row
  // (64 with every source opened) was a compositor layer each, made again
  // every frame. One canvas over the grid draws them all at their rows.
  it('draws the full-window grid\'s row scopes on one canvas, each at its row', async () => {
    const page = await open('centre=grid');
    await page.getByRole('button', { name: 'Grid', exact: true }).click();
    await page.getByRole('button', { name: 'Maximize the modulation grid' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByRole('button', { name: /^Show .*'s other taps$/ }).first().click();
    const rows = await dialog.getByRole('rowheader').count();
    expect(rows).toBeGreaterThanOrEqual(4);
    expect(await dialog.locator('canvas').count()).toBe(1);
    // Every row's place on the canvas holds a drawn line.
    const inked = () =>
      page.evaluate(() => {
        const canvas = document.querySelector<HTMLCanvasElement>('[role="dialog"] canvas')!;
        const sheet = canvas.getBoundingClientRect();
        const ratio = canvas.width / Math.max(1, sheet.width);
        const ctx = canvas.getContext('2d')!;
        return [...document.querySelectorAll('[role="dialog"] [role="rowheader"] .scope')].map((slot) => {
          const box = slot.getBoundingClientRect();
          const x = Math.round((box.left - sheet.left) * ratio);
          const y = Math.round((box.top - sheet.top) * ratio);
          const pixels = ctx.getImageData(x, y, Math.max(1, Math.round(box.width * ratio)), Math.max(1, Math.round(box.height * ratio))).data;
          let ink = 0;
          for (let k = 3; k < pixels.length; k += 4) if (pixels[k] > 0) ink++;
          return ink > 0;
        });
      });
    await expect.poll(inked).toEqual(Array(rows).fill(true));
    await page.close();
  });

  it('paints the drawn table along the stroke', async () => {
    const page = await open('centre=routing&right=source&index=0');
    await page.getByRole('button', { name: 'Drawn' }).click();
    const pad = page.getByLabel('Draw the shape: drag across to set each point');
    const box = (await pad.boundingBox())!;
    await page.mouse.move(box.x + (2 / 64) * box.width, box.y + 1);
    await page.mouse.down();
    await page.mouse.move(box.x + (10 / 64) * box.width, box.y + box.height - 1);
    await page.mouse.up();
    const table: number[] = await page.evaluate(() => [...(window as any).patch.sources[0].shape.table]);
    expect(table[2]).toBeGreaterThan(0.9);
    expect(table[10]).toBeLessThan(-0.9);
    for (let k = 3; k < 10; k++) expect(table[k]).toBeLessThan(table[k - 1]);
    await page.close();
  });

  it('loads Scala files through the file chooser and shows why one fails', async () => {
    const files = await mkdtemp(join(tmpdir(), 'lumerand-scl-'));
    const good = join(files, 'Just.scl');
    const bad = join(files, 'Broken.scl');
    await writeFile(good, '! just\n\n3\n5/4\n3/2\n2/1\n');
    await writeFile(bad, 'Broken\n5\n100.0\n200.0\n');
    const page = await open('centre=routing&right=output&index=0');
    await page.getByRole('button', { name: 'MIDI note' }).click();
    await page.getByLabel('Scale', { exact: true }).selectOption('scala');
    for (const [file, expectText] of [
      [bad, 'The file says 5 notes but has 2.'],
      [good, null],
    ] as const) {
      const chooser = page.waitForEvent('filechooser');
      await page.getByRole('button', { name: 'Load .scl' }).click();
      await (await chooser).setFiles(file);
      if (expectText) await expect.poll(() => page.locator('p.error').textContent()).toBe(expectText);
    }
    await expect.poll(() => page.evaluate(() => (window as any).patch.outputs[0].quantize?.tuning?.name)).toBe('Just');
    expect(await page.locator('p.error').count()).toBe(0);
    await page.close();
    await rm(files, { recursive: true, force: true });
  });

  it('saves, lists, reloads and loads presets from local storage, asking before changes are lost', async () => {
    const page = await open('centre=routing');
    // The tests before this one share the browser's storage: start from none.
    await page.evaluate(() => localStorage.clear());
    await page.reload();
    await page.waitForSelector('.frame');
    await page.getByRole('button', { name: 'Save as a preset' }).click();
    await page.getByLabel('Preset name').fill('Slow drift');
    await page.getByRole('button', { name: 'Save', exact: true }).last().click();
    await expect.poll(() => page.getByTitle('The loaded preset').textContent()).toBe('Slow drift');
    await page.reload();
    await expect.poll(() => page.getByTitle('The loaded preset').count()).toBe(1);
    await page.locator('.routing').getByLabel('1 · Sine on').click();
    await expect.poll(() => page.getByText('edited').count()).toBe(1);
    await page.locator('.item.current').hover();
    await page.getByLabel('Delete Slow drift').click();
    await expect.poll(() => page.getByText('Untitled').count()).toBe(1);
    await page.close();
  });

  it('writes the unsaved patch\'s name, "Untitled", in italics and a preset\'s name upright', async () => {
    const page = await open('centre=routing&right=source&index=0');
    const style = (text: string) => page.getByText(text, { exact: true }).first().evaluate((e) => getComputedStyle(e).fontStyle);
    await expect(style('Untitled')).resolves.toBe('italic');
    await page.getByRole('button', { name: 'Save as a preset' }).first().click();
    await page.getByLabel('Preset name').last().fill('Upright');
    await page.getByRole('button', { name: 'Save', exact: true }).last().click();
    await expect.poll(() => style('Upright')).toBe('normal');
    await page.close();
  });

  // The output editor's drop-downs line up on the right, whatever section
  // they stand in (a full-width one once ended 6 px past the rows').
  it.each(['index=0', 'index=0&clock'])('lines up the output editor\'s drop-downs on the right (%s)', async (query) => {
    const page = await open(`centre=routing&right=output&${query.replace('&clock', '')}`);
    if (query.endsWith('clock')) await page.getByRole('combobox', { name: 'What it sends' }).selectOption('clock');
    const edges = await page.locator('.right select').evaluateAll((all) =>
      all.map((s) => [s.getAttribute('aria-label'), Math.round(s.getBoundingClientRect().right)]),
    );
    expect(edges.length).toBeGreaterThan(2);
    const widest = Math.max(...edges.map(([, right]) => right as number));
    expect(edges.filter(([, right]) => right !== widest)).toEqual([]);
    await page.close();
  });
});
