// The window frame in Chromium (the frame harness: the page's model over a
// demo engine):
// keyboard shortcuts, splitters and side panels under real pointers, the
// routing view's rows following its width, the
// amount slider's gestures, the modal's keys, the scope drawn at the
// device pixel ratio, following its size and the colour scheme, and the
// lists' small scopes drawn on one canvas per list at their rows' places.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { serveHarness } from './support/harness';
import { browserSuite } from './support/suite';

const suite = browserSuite(serveHarness);

async function open(query = '', size = { width: 1280, height: 800 }): Promise<Page> {
  const page = await suite.browser.context.newPage();
  await page.setViewportSize(size);
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${suite.server.url}/index.html?${query}`);
  await page.waitForSelector('.frame');
  (page as Page & { errors: string[] }).errors = errors;
  return page;
}

const calls = (page: Page) => page.evaluate(() => window.__harness.calls.slice());

async function centreOf(page: Page, selector: string) {
  const box = (await page.locator(selector).boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2, box };
}

describe('keyboard shortcuts', () => {
  it('undo and redo with Control, never with Alt or in a text field', async () => {
    const page = await open('still');
    // One undo step: the tempo typed from 120 to 90.
    const field = page.getByRole('spinbutton', { name: 'Tempo (BPM)' });
    await field.fill('90');
    await field.blur();
    const state = () => page.evaluate(() => [window.__harness.patch.tempo, window.__harness.history.canUndo, window.__harness.history.canRedo]);
    const steps: [string, (number | boolean)[]][] = [
      ['Control+z', [120, false, true]],
      ['Control+Shift+Z', [90, true, false]],
      ['Control+z', [120, false, true]],
      ['Control+y', [90, true, false]],
      ['Control+Alt+z', [90, true, false]],
    ];
    for (const [key, after] of steps) {
      await page.keyboard.press(key);
      expect([key, await state()]).toEqual([key, after]);
    }
    await field.focus();
    await page.keyboard.press('Control+z');
    expect((await state()).slice(1)).toEqual([true, false]);
    await page.close();
  });

  it('shows the Linux key texts in the Undo and Redo titles', async () => {
    const page = await open('still');
    expect(await page.getByRole('button', { name: 'Undo' }).getAttribute('title')).toBe('Undo (Ctrl+Z)');
    expect(await page.getByRole('button', { name: 'Redo' }).getAttribute('title')).toBe('Redo (Ctrl+Y)');
    await page.close();
  });
});

describe('panels and splitters', () => {
  it('drags the presets panel between 200 and 420 px and resets it with a double click', async () => {
    const page = await open('still');
    const { x, y } = await centreOf(page, '[aria-label="Presets width"]');
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 600, y, { steps: 4 });
    expect(await page.evaluate(() => window.__harness.layout.leftWidth)).toBe(420);
    await page.mouse.move(x - 600, y, { steps: 4 });
    await page.mouse.up();
    const panel = await page.locator('aside.left').boundingBox();
    expect(panel!.width).toBe(200);
    const after = await centreOf(page, '[aria-label="Presets width"]');
    await page.mouse.dblclick(after.x, after.y);
    expect(await page.evaluate(() => window.__harness.layout.leftWidth)).toBe(250);
    // Every release saves, the double click's two included; the reset saves last.
    expect(await page.evaluate(() => localStorage.getItem('vantorell.lumerand.layout'))).toContain('"leftWidth":250');
    await page.close();
  });

  it('drags the centre split to its top limit', async () => {
    const page = await open('still');
    const { x, y } = await centreOf(page, '[aria-label="Scope and routing heights"]');
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, 0, { steps: 3 });
    await page.mouse.up();
    expect(await page.evaluate(() => window.__harness.layout.share)).toBe(0.3);
    await page.close();
  });

  it('moves the centre split by the dragged share of the centre column’s height', async () => {
    const page = await open('still');
    const height = await page.locator('div.centre').evaluate((el) => el.clientHeight);
    const { x, y } = await centreOf(page, '[aria-label="Scope and routing heights"]');
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, y + 70, { steps: 3 });
    await page.mouse.up();
    expect(await page.evaluate(() => window.__harness.layout.share)).toBeCloseTo(0.5 + 70 / height, 6);
    await page.close();
  });

  it('lays out the routing view’s rows narrow while the view is at most 760 px wide', async () => {
    // The centre column of a 1280 px window is 670 px wide, of a 1700 px one 1090.
    const page = await open('still');
    const narrowRows = () => page.evaluate(() => [...document.querySelectorAll('.routing .row')].map((row) => row.classList.contains('narrow')));
    expect(new Set(await narrowRows())).toEqual(new Set([true]));
    await page.setViewportSize({ width: 1700, height: 800 });
    await expect.poll(narrowRows).not.toContain(true);
    await page.setViewportSize({ width: 1280, height: 800 });
    await expect.poll(narrowRows).not.toContain(false);
    await page.close();
  });

  it('shows the rail at once under reduced motion, after the slide otherwise', async () => {
    const page = await open('still');
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.getByRole('button', { name: 'Hide editor' }).click();
    expect(await page.getByTitle('Show 1 · sine').count()).toBe(1);
    await page.emulateMedia({ reducedMotion: 'no-preference' });
    await page.getByTitle('Show 1 · sine').click();
    await page.getByRole('button', { name: 'Hide editor' }).click();
    expect(await page.getByTitle('Show 1 · sine').count()).toBe(0);
    // The rail comes once the slide has settled, however late its timer runs.
    await expect.poll(() => page.getByTitle('Show 1 · sine').count(), { timeout: 5000 }).toBe(1);
    expect((await page.locator('aside.right').boundingBox())!.width).toBe(34);
    await page.close();
  });
});

describe('amount slider', () => {
  const amounts = (page: Page) => page.evaluate(() => ({ ...(window as never as { __amounts: Record<string, number> }).__amounts }));

  it('sets the value under a press, drags relative to it (Shift finer) and rounds at the release', async () => {
    const page = await open('still&sliders');
    const bar = page.getByRole('slider', { name: 'Amount' });
    const box = (await bar.boundingBox())!;
    const y = box.y + box.height / 2;
    const mid = box.x + box.width / 2;
    await page.mouse.move(mid, y);
    await page.mouse.down();
    expect(await bar.getAttribute('aria-valuenow')).toBe('0');
    expect((await bar.textContent())!.trim()).toBe('·');
    await page.mouse.move(mid + box.width / 4, y, { steps: 3 });
    expect(await bar.getAttribute('aria-valuetext')).toBe('+50%');
    await page.keyboard.down('Shift');
    await page.mouse.move(mid + box.width / 4 + 50, y, { steps: 2 });
    await page.keyboard.up('Shift');
    await page.mouse.up();
    // Shift makes the whole drag from the press five times finer: 100 px of a
    // 200 px bar is 1, and 0.2 with Shift.
    expect(await amounts(page)).toMatchObject({ route: 0.2, changes: 1 });
    await page.close();
  });

  it('resets on a double tap and steps with the keys', async () => {
    const page = await open('still&sliders');
    const bar = page.getByRole('slider', { name: 'High over' });
    const box = (await bar.boundingBox())!;
    await page.mouse.click(box.x + 0.5, box.y + 10);
    expect(await bar.getAttribute('aria-valuetext')).toBe('0%');
    await page.mouse.click(box.x + 3, box.y + 10);
    await expect.poll(() => bar.getAttribute('aria-valuetext')).toBe('50%');
    await bar.press('Shift+ArrowRight');
    await bar.press('ArrowLeft');
    expect(await bar.getAttribute('aria-valuetext')).toBe('46%');
    await bar.press('Backspace');
    expect((await amounts(page)).gate).toBe(0);
    await page.close();
  });

  it('puts the live marker at the share of the range the driving value moves', async () => {
    const page = await open('still&sliders');
    const bar = page.getByRole('slider', { name: 'Amount' });
    await bar.focus();
    await page.evaluate(() => ((window as never as { __amounts: Record<string, number> }).__amounts.route = -0.5));
    // 2 pixels wide, centred on 0.375 of the bar's inside, on a whole pixel.
    const placed = () =>
      bar.evaluate((el) => {
        const inside = el.getBoundingClientRect().left + el.clientLeft;
        const mark = el.querySelector('.live')?.getBoundingClientRect();
        return mark ? [mark.width, mark.left - inside - Math.round(0.375 * el.clientWidth - 1)] : null;
      });
    await expect.poll(placed).toEqual([2, 0]);
    await page.close();
  });
});

describe('modals', () => {
  it('closes on Escape and the close button but not on the backdrop', async () => {
    const page = await open('still');
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.mouse.click(5, 400);
    expect(await page.getByRole('dialog', { name: 'Settings' }).count()).toBe(1);
    await page.keyboard.press('Escape');
    expect(await page.getByRole('dialog').count()).toBe(0);
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.getByTitle('Paper (light)').click();
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('paper');
    await page.getByRole('button', { name: 'Close' }).click();
    expect(await page.getByRole('dialog').count()).toBe(0);
    await page.close();
  });

  it('saves over the loaded preset and starts a new patch at once when nothing would be lost', async () => {
    const page = await open('still&preset=Night%20drive');
    const save = page.getByRole('button', { name: 'Save', exact: true });
    expect(await save.getAttribute('title')).toBe('Save changes to “Night drive”');
    const field = page.getByRole('spinbutton', { name: 'Tempo (BPM)' });
    await field.fill('90');
    await field.blur();
    await save.click();
    expect(await page.getByRole('dialog').count()).toBe(0);
    const stored = () => page.evaluate(() => JSON.parse(localStorage.getItem('vantorell.lumerand.presets')!)['Night drive'].tempo);
    await expect.poll(stored).toBe(90);
    // Saved, so the new patch replaces nothing unsaved: no question, and the
    // preset is no longer the loaded one.
    await page.getByRole('button', { name: 'New' }).click();
    await page.getByRole('menuitem', { name: /Starter patch/ }).click();
    expect(await page.getByRole('dialog').count()).toBe(0);
    expect(await page.evaluate(() => [window.__harness.patch.tempo, window.__harness.presets.current])).toEqual([120, null]);
    expect(await save.getAttribute('title')).toBe('Save as a preset');
    await page.getByRole('button', { name: 'Help and about' }).click();
    await page.getByRole('menuitem', { name: /About Vantorell Lumerand/ }).click();
    expect(await page.getByRole('menu').count()).toBe(0);
    expect(await calls(page)).toEqual(['open https://vantorell.example/']);
    await page.close();
  });

  it('asks before a new patch replaces unsaved changes to a preset', async () => {
    const page = await open('still&dirty&preset=Night%20drive');
    await page.getByRole('button', { name: 'New' }).click();
    await page.getByRole('menuitem', { name: /Empty patch/ }).click();
    const dialog = page.getByRole('dialog', { name: 'Start a new patch?' });
    expect(await dialog.textContent()).toContain('This discards your changes to “Night drive”. Save first if you want to keep it.');
    expect(await page.evaluate(() => window.__harness.patch.sources[0].enabled)).toBe(true);
    await dialog.getByRole('button', { name: 'New patch' }).click();
    expect(await page.getByRole('dialog').count()).toBe(0);
    const after = () => page.evaluate(() => [window.__harness.patch.sources.some((s) => s.enabled), window.__harness.presets.current]);
    expect(await after()).toEqual([false, null]);
    await page.close();
  });
});

describe('scope', () => {
  async function scopeState(page: Page) {
    return page.evaluate(() => {
      const canvas = document.querySelector('.scope-panel canvas') as HTMLCanvasElement;
      const ctx = canvas.getContext('2d')!;
      const data = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
      let painted = 0;
      for (let i = 3; i < data.length; i += 4) if (data[i] > 0) painted++;
      const box = canvas.getBoundingClientRect();
      // The backing store of a canvas displayed at the device pixel ratio.
      const r = devicePixelRatio;
      const atRatio = { width: Math.max(1, Math.round(box.width * r)), height: Math.max(1, Math.round(box.height * r)) };
      return { width: canvas.width, height: canvas.height, cssWidth: box.width, ratio: r, atRatio, painted };
    });
  }

  it('draws at the device pixel ratio and again at its new size', async () => {
    const page = await open('still');
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Emulation.setDeviceMetricsOverride', { width: 1280, height: 800, deviceScaleFactor: 2, mobile: false });
    await page.reload();
    await page.waitForSelector('.frame');
    await expect.poll(async () => (await scopeState(page)).ratio).toBe(2);
    const sharp = async () => {
      const state = await scopeState(page);
      return state.width === state.atRatio.width && state.height === state.atRatio.height;
    };
    await expect.poll(sharp, { timeout: 5000 }).toBe(true);
    const wide = await scopeState(page);
    expect(wide.painted).toBeGreaterThan(1000);
    await page.getByRole('button', { name: 'Hide presets' }).click();
    await expect.poll(async () => (await scopeState(page)).cssWidth, { timeout: 5000 }).toBeGreaterThan(wide.cssWidth);
    await expect.poll(sharp, { timeout: 5000 }).toBe(true);
    expect((await scopeState(page)).painted).toBeGreaterThan(1000);
    await page.close();
  });

  it('redraws each live readout inside the drawing marks, in the colours of the scheme', async () => {
    const page = await open('');
    const measures = await page.evaluate(
      () =>
        new Promise<number>((done) => {
          let count = 0;
          new PerformanceObserver((list) => {
            count += list.getEntriesByName('lumerand:draw').length;
            if (count >= 10) done(count);
          }).observe({ entryTypes: ['measure'] });
        }),
    );
    expect(measures).toBeGreaterThanOrEqual(10);
    const colourOfA = () => page.locator('.legend .mark').first().evaluate((el) => getComputedStyle(el).backgroundColor);
    expect(await colourOfA()).toBe('rgb(94, 240, 192)');
    await page.evaluate(() => window.__harness.theme.set('paper'));
    await expect.poll(colourOfA).toBe('rgb(45, 91, 215)');
    expect((page as Page & { errors: string[] }).errors).toEqual([]);
    await page.close();
  });
});

describe('small scopes of a list', () => {
  // The list's canvases, and for each small scope's slot (and for the rest
  // of the canvas) how many of its device pixels the list's canvas paints.
  function listState(page: Page, list: string) {
    return page.evaluate((selector) => {
      const host = document.querySelector(selector)!;
      const canvases = host.querySelectorAll('canvas');
      const canvas = canvases[0];
      const frame = canvas.getBoundingClientRect();
      const scale = canvas.width / Math.max(1, frame.width);
      const data = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data;
      const inSlot = new Uint8Array(canvas.width * canvas.height);
      const slots = [...host.querySelectorAll('.slot')].map((slot) => {
        const box = slot.getBoundingClientRect();
        const x0 = Math.max(0, Math.round((box.left - frame.left) * scale));
        const x1 = Math.min(canvas.width, Math.round((box.right - frame.left) * scale));
        const y0 = Math.max(0, Math.round((box.top - frame.top) * scale));
        const y1 = Math.min(canvas.height, Math.round((box.bottom - frame.top) * scale));
        let painted = 0;
        for (let y = y0; y < y1; y++)
          for (let x = x0; x < x1; x++) {
            inSlot[y * canvas.width + x] = 1;
            if (data[4 * (y * canvas.width + x) + 3] > 0) painted++;
          }
        return { seen: x1 > x0 && y1 > y0, painted };
      });
      let elsewhere = 0;
      for (let i = 0; i < inSlot.length; i++) if (!inSlot[i] && data[4 * i + 3] > 0) elsewhere++;
      // The canvas's box in the list's scrolled content.
      const left = parseFloat(canvas.style.left);
      return { canvases: canvases.length, slots, elsewhere, left, right: left + frame.width, scrollLeft: host.scrollLeft, view: host.clientWidth };
    }, list);
  }

  // Several slots show, and each is drawn.
  const everySeenSlotPainted = (state: Awaited<ReturnType<typeof listState>>) => {
    const seen = state.slots.filter((slot) => slot.seen);
    return seen.length > 2 && seen.every((slot) => slot.painted > 20);
  };

  it.each([
    ['the source list', '[role="listbox"][aria-label="Sources"]'],
    ['the output strip', '.strip'],
  ])('%s draws every row’s scope on one canvas, at the row’s place and nowhere else', async (_, list) => {
    const page = await open('still');
    // The strip lies below the routing rows: the panel scrolls it into view.
    await page.locator(list).scrollIntoViewIfNeeded();
    await expect.poll(async () => everySeenSlotPainted(await listState(page, list)), { timeout: 5000 }).toBe(true);
    const state = await listState(page, list);
    expect(state.canvases).toBe(1);
    expect(state.elsewhere).toBe(0);
    await page.close();
  });

  it('follows the strip scrolled sideways', async () => {
    const page = await open('still');
    await page.locator('.strip').scrollIntoViewIfNeeded();
    await expect.poll(async () => everySeenSlotPainted(await listState(page, '.strip')), { timeout: 5000 }).toBe(true);
    const before = await listState(page, '.strip');
    expect(before.slots.some((slot) => !slot.seen)).toBe(true);
    await page.locator('.strip').evaluate((strip) => (strip.scrollLeft = strip.scrollWidth));
    await expect.poll(async () => (await listState(page, '.strip')).left, { timeout: 5000 }).not.toBe(before.left);
    await expect.poll(async () => everySeenSlotPainted(await listState(page, '.strip')), { timeout: 5000 }).toBe(true);
    // The canvas lies within what the strip shows.
    const after = await listState(page, '.strip');
    expect(after.left).toBeGreaterThanOrEqual(after.scrollLeft);
    expect(after.right).toBeLessThanOrEqual(after.scrollLeft + after.view + 0.5);
    expect(after.slots.map((slot) => slot.seen)).not.toEqual(before.slots.map((slot) => slot.seen));
    expect(after.elsewhere).toBe(0);
    await page.close();
  });
});
