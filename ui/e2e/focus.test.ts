// Dialogs keep the keyboard, in Chromium over the frame harness: while a
// dialog is open Tab and Shift+Tab go round its own controls, and closing it
// (Escape, its close button, its own buttons) gives the focus back to the
// control that opened it. A control that goes with what it did hands the
// focus to its neighbour: a menu's item to the menu's button, an editor's
// Remove to the editor that takes its place, a row's save button to the
// presets around it.
import { describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { serveHarness } from './support/harness';
import { browserSuite } from './support/suite';

const suite = browserSuite(serveHarness);

async function open(query: string): Promise<Page> {
  const page = await suite.browser.context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(`${suite.server.url}/index.html?still&${query}`);
  await page.waitForSelector('.frame');
  return page;
}

const hasFocus = (control: Locator) => control.evaluate((element) => element === document.activeElement);

// What has the focus: its name, and whether it lies in the open dialog.
const focused = (page: Page) =>
  page.evaluate(() => {
    const active = document.activeElement as HTMLElement | null;
    const name = active?.getAttribute('aria-label') ?? active?.title ?? '';
    return { name: name || (active?.textContent ?? '').trim() || active?.tagName, inDialog: !!active?.closest('[role="dialog"]') };
  });

interface DialogCase {
  dialog: string;
  query: string;
  // Readies the page (an interface set up, the lower panel's tab).
  setUp?: (page: Page) => Promise<void>;
  // The control that opens the dialog; Enter on it opens it (a menu's
  // button opens its list first, where `item` is chosen with Tab and Enter).
  opener: (page: Page) => Locator;
  item?: string;
  // The dialog's last control: its first is always the close button.
  last: string;
  // Its own buttons that close it; the last one may change what opens it, so
  // it is tried last.
  buttons: string[];
}

const DIALOGS: DialogCase[] = [
  { dialog: 'Settings', query: '', opener: (page) => page.getByRole('button', { name: 'Settings' }), last: 'Done', buttons: ['Done'] },
  {
    dialog: 'CV interface',
    query: 'desktop',
    setUp: (page) => page.evaluate(() => window.__harness.showInterface()),
    opener: (page) => page.locator('footer.bottom button.cv'),
    last: 'Done',
    buttons: ['Done'],
  },
  {
    dialog: 'Start a new patch?',
    query: 'dirty&preset=Night%20drive',
    opener: (page) => page.getByRole('button', { name: 'New' }),
    item: 'Empty patch',
    last: 'New patch',
    buttons: ['Cancel', 'New patch'],
  },
  // Its Save stays disabled while the name is empty, so Cancel is its last.
  {
    dialog: 'Save preset',
    query: '',
    opener: (page) => page.getByRole('button', { name: 'Save', exact: true }),
    last: 'Cancel',
    buttons: ['Cancel'],
  },
  {
    dialog: 'Modulation grid',
    query: '',
    setUp: (page) => page.getByRole('tab', { name: 'Modulation' }).click(),
    opener: (page) => page.getByRole('button', { name: 'Maximize the modulation grid' }),
    last: 'Done',
    buttons: ['Done'],
  },
];

// Opens the dialog from its opener with the keyboard.
async function openDialog(page: Page, row: DialogCase): Promise<Locator> {
  await row.opener(page).focus();
  await page.keyboard.press('Enter');
  if (row.item) {
    const item = page.getByRole('menuitem', { name: new RegExp(row.item) });
    for (let presses = 0; presses < 3 && !(await hasFocus(item)); presses++) await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
  }
  const dialog = page.getByRole('dialog', { name: row.dialog });
  await dialog.waitFor();
  return dialog;
}

describe('dialogs keep the focus', () => {
  it.each(DIALOGS)('$dialog: Tab and Shift+Tab go round its own controls', async (row) => {
    const page = await open(row.query);
    await row.setUp?.(page);
    const dialog = await openDialog(page, row);
    const first = dialog.getByRole('button', { name: 'Close' });
    const last = dialog.getByRole('button', { name: row.last, exact: true });

    await last.focus();
    await page.keyboard.press('Tab');
    expect(await hasFocus(first)).toBe(true);
    await page.keyboard.press('Shift+Tab');
    expect(await hasFocus(last)).toBe(true);

    // All the way round from the first control, each way: every stop lies in
    // the dialog, the round ends where it began, and the way back passes the
    // same stops.
    const rounds = [];
    for (const key of ['Tab', 'Shift+Tab']) {
      await first.focus();
      const stops = [];
      do {
        await page.keyboard.press(key);
        stops.push(await focused(page));
      } while (!(await hasFocus(first)) && stops.length < 100);
      expect(stops.filter((stop) => !stop.inDialog)).toEqual([]);
      expect(stops.length).toBeGreaterThan(1);
      expect(stops.length).toBeLessThan(100);
      rounds.push(stops.slice(0, -1));
    }
    expect(rounds[1]).toEqual(rounds[0].reverse());

    // After a press on the backdrop the focus is on the page's body; Tab
    // comes back into the dialog at its first control, Shift+Tab at its last.
    await page.mouse.click(5, 400);
    expect(await focused(page)).toMatchObject({ inDialog: false });
    await page.keyboard.press('Tab');
    expect(await hasFocus(first)).toBe(true);
    await page.mouse.click(5, 400);
    await page.keyboard.press('Shift+Tab');
    expect(await hasFocus(last)).toBe(true);
    await page.close();
  });

  it.each(DIALOGS)('$dialog: closing gives the focus back to the control that opened it', async (row) => {
    const page = await open(row.query);
    await row.setUp?.(page);
    for (const closer of ['Escape', 'Close', ...row.buttons]) {
      const dialog = await openDialog(page, row);
      if (closer === 'Escape') await page.keyboard.press('Escape');
      else await dialog.getByRole('button', { name: closer, exact: true }).click();
      await expect.poll(() => page.getByRole('dialog').count()).toBe(0);
      expect([closer, await hasFocus(row.opener(page))]).toEqual([closer, true]);
    }
    await page.close();
  });
});

describe('a control that goes with what it did hands the focus on', () => {
  // The Remove of an editor goes with its editor: the focus moves to the
  // first control of the source editor in its place.
  it.each([
    ['an output', (page: Page) => page.locator('.strip .card').first().click()],
    ['a source', (page: Page) => page.getByRole('option', { name: /^2 · / }).click()],
  ])('the Remove of %s, to the editor in its place', async (_, select) => {
    const page = await open('');
    await select(page);
    const editor = page.locator('aside.right');
    await editor.getByRole('button', { name: 'Remove' }).focus();
    await page.keyboard.press('Enter');
    await expect.poll(() => editor.locator('.panel-head .kind').textContent()).toBe('Source');
    expect(await hasFocus(editor.locator('.scroll').getByRole('button').first())).toBe(true);
    await page.close();
  });

  it('the save button of the unsaved patch’s row, to the presets once the save took the row away', async () => {
    const page = await open('');
    await page.getByRole('tree', { name: 'Presets' }).getByRole('button', { name: 'Save as a preset' }).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('dialog', { name: 'Save preset' }).waitFor();
    await page.keyboard.type('Mine');
    await page.keyboard.press('Enter');
    await expect.poll(() => page.getByRole('dialog').count()).toBe(0);
    const tree = page.getByRole('tree', { name: 'Presets' });
    expect(await tree.getByText('Untitled').count()).toBe(0);
    expect(await hasFocus(tree.getByRole('button').first())).toBe(true);
    await page.close();
  });
});
