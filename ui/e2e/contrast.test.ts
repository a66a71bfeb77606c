// Every text of the first screen readable in every colour scheme: at least
// 3:1 against what is really behind it (the frame harness, the frame with its
// presets, scope, routing view, source editor and bottom bar), while what is
// off stays dimmer than what is on.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { launchChromium, type Chromium } from './support/chromium';
import { serveHarness } from './support/harness';
import type { StaticServer } from './support/static-server';
import { measureContrast, type TextContrast } from './support/contrast';

let server: StaticServer;
let browser: Chromium;

beforeAll(async () => {
  server = await serveHarness();
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

const SCHEMES = ['midnight', 'graphite', 'violet', 'amber', 'daylight', 'paper'];

async function open(query: string): Promise<Page> {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(`${server.url}/index.html?still&desktop&${query}`);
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
