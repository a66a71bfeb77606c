// Every text readable in every colour scheme: at least 3:1 against what is
// really behind it, on the first screen (the frame harness: presets, scope,
// routing view, source editor and bottom bar) and in the editors' page (the
// output editor, the modulation list and grid), while what is off stays
// dimmer than what is on.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { serveHarness } from './support/harness';
import type { StaticServer } from './support/static-server';
import { measureContrast, type TextContrast } from './support/contrast';
import { serveEditorsPage } from './support/editors';
import { browserSuite } from './support/suite';
import { settled } from './support/settled';

const suite = browserSuite(serveHarness);
let editors: StaticServer;

beforeAll(async () => {
  editors = await serveEditorsPage();
});

afterAll(async () => {
  await editors?.close();
});

const SCHEMES = ['midnight', 'graphite', 'violet', 'amber', 'daylight', 'paper'];

async function open(query: string): Promise<Page> {
  const page = await suite.browser.context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(`${suite.server.url}/index.html?still&desktop&${query}`);
  await page.waitForSelector('.frame');
  return page;
}

// The texts under 3:1, one line per kind of place (its lowest ratio), so
// that a failure lists each fault once.
function lowest(texts: TextContrast[]): string[] {
  const worst = new Map<string, TextContrast>();
  for (const t of texts) if (t.ratio < 3 && !(worst.get(t.where)!?.ratio <= t.ratio)) worst.set(t.where, t);
  return [...worst.values()].map((t) => `${t.ratio} "${t.text}" ${t.fg} on ${t.bg} (${t.where})`);
}

describe('contrast of the first screen', () => {
  it.each(SCHEMES)('every text reaches 3:1 in %s', async (theme) => {
    const page = await open(`theme=${theme}`);
    const texts = await measureContrast(page);
    expect(texts.length).toBeGreaterThan(80);
    expect(lowest(texts)).toEqual([]);
    // Off still reads as off: an off source's name (3 · Saw) is clearly
    // dimmer than an on one's (2 · Triangle), in the list and in the routing view.
    const ratioOf = (text: string, where: RegExp) => texts.find((t) => t.text === text && where.test(t.where))!.ratio;
    for (const where of [/span\.name$/, /span\.label$/]) {
      expect(ratioOf('3 · Saw', where)).toBeLessThan(ratioOf('2 · Triangle', where) - 1.5);
    }
    await page.close();
  });
});

describe('contrast of the editors', () => {
  // Output 1's editor (its disabled Scale choice among them) beside the
  // modulation list, and the grid with an off source (6) among its rows.
  const views = [
    { name: 'output editor and modulation list', query: 'centre=list&right=output&index=0', grid: false },
    { name: 'modulation grid', query: 'centre=grid&right=source&index=1', grid: true },
  ];
  const cases = SCHEMES.flatMap((theme) => views.map((view) => ({ theme, ...view })));
  it.each(cases)('every text of the $name reaches 3:1 in $theme', async ({ theme, query, grid }) => {
    const page = await suite.browser.context.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(`${editors.url}/index.html?theme=${theme}&${query}`);
    await page.waitForSelector('.frame');
    if (grid) {
      await page.evaluate(() => ((window as unknown as { patch: { sources: { enabled: boolean }[] } }).patch.sources[1].enabled = false));
      await page.getByRole('button', { name: 'Grid', exact: true }).click();
    }
    await settled(page);
    expect(lowest(await measureContrast(page))).toEqual([]);
    await page.close();
  });
});
