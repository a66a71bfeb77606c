// The page in a plain browser: the WebAssembly engine steps with the page's
// clock, its MIDI reaches Web MIDI, and a long sleep is not caught up beyond
// 2 s. These machines have no MIDI hardware or ALSA sequencer, so the page is
// given a recording requestMIDIAccess by an init script instead of Chromium's.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { serveStatic } from './support/static-server';
import { browserSuite } from './support/suite';

const suite = browserSuite(serveStatic);

// A Web MIDI access with one output, "Recorder", that keeps every message.
function recordingMidi() {
  const sent: number[][] = [];
  const output = { id: 'rec', name: 'Recorder', send: (bytes: ArrayLike<number>) => sent.push(Array.from(bytes)) };
  Object.assign(window, { __midiSent: sent });
  Object.defineProperty(navigator, 'requestMIDIAccess', {
    value: async () => ({ outputs: new Map([['rec', output]]), inputs: new Map() }),
  });
}

async function openPage(init?: () => void): Promise<Page> {
  const page = await suite.browser.context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  if (init) await page.addInitScript(init);
  await page.goto(`${suite.server.url}/index.html`);
  (page as Page & { errors: string[] }).errors = errors;
  return page;
}

// The beat position the page shows: the bottom bar's beat lamp carries it.
const LAMP = '.lamp[data-beat]';
const beatOf = async (page: Page) => Number(await page.locator(LAMP).first().getAttribute('data-beat'));
const OUTPUTS = 'select[aria-label="MIDI output"]';

describe('the browser host', () => {
  it('steps the WebAssembly engine in time with the page', async () => {
    const page = await openPage(recordingMidi);
    await expect.poll(() => page.locator(LAMP).count(), { timeout: 20_000 }).toBeGreaterThan(0);
    const start = await page.evaluate(() => performance.now());
    const beat0 = await beatOf(page);
    await page.waitForTimeout(1000);
    const beat1 = await beatOf(page);
    const elapsed = (await page.evaluate(() => performance.now())) - start;
    // The Starter patch runs at 120 beats per minute: two beats a second.
    expect(beat1 - beat0).toBeGreaterThan(((elapsed - 400) / 1000) * 2);
    expect(beat1 - beat0).toBeLessThan(((elapsed + 400) / 1000) * 2);
    expect((page as Page & { errors: string[] }).errors).toEqual([]);
    await page.close();
  });

  it('sends the engine MIDI to the chosen Web MIDI output', async () => {
    const page = await openPage(recordingMidi);
    await expect.poll(() => page.locator(`${OUTPUTS} option`).allTextContents(), { timeout: 20_000 }).toEqual([
      'Nowhere',
      'Recorder',
    ]);
    await page.waitForTimeout(300);
    expect(await page.evaluate(() => (window as any).__midiSent.length)).toBe(0);
    await page.locator(OUTPUTS).selectOption('Recorder');
    // Until CC 16 (a 0.25 Hz sine) has sent four values: a fixed count of
    // messages could all fall near the sine's crest, where its value barely
    // moves, depending on how long the page took to get there.
    const cc16Values = () =>
      page.evaluate(() => new Set(((window as any).__midiSent as number[][]).filter((m) => m[1] === 16).map((m) => m[2])).size);
    await expect.poll(cc16Values, { timeout: 10_000 }).toBeGreaterThan(3);
    const sent: number[][] = await page.evaluate(() => (window as any).__midiSent);
    // The Starter patch: two sources on CC 16 and 17 of channel 1.
    expect(sent.every((m) => m.length === 3 && m[0] === 0xb0 && (m[1] === 16 || m[1] === 17))).toBe(true);
    await page.close();
  });

  it('runs the engine while the Web MIDI permission prompt is still open', async () => {
    // A permission prompt nobody answers.
    const page = await openPage(() => {
      Object.defineProperty(navigator, 'requestMIDIAccess', { value: () => new Promise(() => {}) });
    });
    await expect.poll(() => page.locator(LAMP).count(), { timeout: 20_000 }).toBeGreaterThan(0);
    const first = await beatOf(page);
    await expect.poll(() => beatOf(page), { timeout: 10_000 }).toBeGreaterThan(first + 0.5);
    expect((page as Page & { errors: string[] }).errors).toEqual([]);
    await page.close();
  });

  it('catches up at most 2 s of engine time after the page slept', async () => {
    const page = await suite.browser.context.newPage();
    await page.clock.install({ time: 0 });
    await page.goto(`${suite.server.url}/index.html`);
    await page.clock.runFor(500);
    await expect.poll(() => page.locator(LAMP).count(), { timeout: 20_000 }).toBeGreaterThan(0);
    // From here the page's time moves only when the test moves it.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 3000);
    await page.clock.runFor(100);
    const before = await beatOf(page);
    // Ten seconds pass with no display frame; the next frame steps 2000 ms.
    await page.clock.fastForward(10_000);
    await page.clock.runFor(16);
    const after = await beatOf(page);
    expect(after - before).toBeGreaterThanOrEqual(4);
    expect(after - before).toBeLessThan(4.1);
    await page.close();
  });
});
