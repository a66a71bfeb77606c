// The bottom bar and the scope's legend from the largest usual window down to
// the minimum one (900×560): every control whole, inside the bar and clear of
// the others, in each form of the tempo and the clock source (typed tempo,
// followed MIDI clock, a CV clock on the interface, one with the MIDI clock
// input lost behind it and its Reconnect), with a short and a long interface
// name. The port choices show a chosen name they cut in full as their title.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { serveHarness } from './support/harness';
import { browserSuite } from './support/suite';
import { settled } from './support/settled';

const suite = browserSuite(serveHarness);

const SIZES = [
  { width: 1280, height: 800 },
  { width: 1100, height: 700 },
  { width: 1000, height: 620 },
  { width: 900, height: 560 },
];

// The bar's forms: what the live readout and the interface say.
const FORMS: { name: string; device: string | null; clock: boolean; followed: number | null; lostInput?: boolean }[] = [
  { name: 'typed tempo, no interface', device: null, clock: false, followed: null },
  { name: 'followed MIDI clock, playing', device: 'system', clock: false, followed: 127.46 },
  { name: 'CV clock on "system"', device: 'system', clock: true, followed: 99.5 },
  { name: 'CV clock on a long interface name', device: 'Expert Sleepers ES-8', clock: true, followed: 127.46 },
  { name: 'CV clock, its MIDI clock input lost', device: 'Expert Sleepers ES-8', clock: true, followed: 127.46, lostInput: true },
];

const VIRTUAL_PORT = 'Vantorell Lumerand (virtual port)';
const lostText = (name: string) => `The JACK server stopped, so \u201c${name}\u201d is no longer connected`;

async function open(size: { width: number; height: number }, form: (typeof FORMS)[number]): Promise<Page> {
  const page = await suite.browser.context.newPage();
  await page.setViewportSize(size);
  await page.goto(`${suite.server.url}/index.html?still&desktop&theme=midnight`);
  await page.waitForSelector('.frame');
  await page.evaluate(
    async ({ form, port, lost }) => {
      const h = window.__harness;
      if (form.device !== null) await h.showInterface({ device: form.device, ...(form.clock ? {} : { clock: null }) });
      h.program!.clock = form.followed;
      h.program!.clockPlaying = form.followed !== null;
      h.engine.held.set(0, [-0.99, 1, -1, -0.5]);
      if (form.lostInput) {
        h.program!.input = port;
        h.program!.loseInput(lost);
      }
    },
    { form, port: VIRTUAL_PORT, lost: lostText(VIRTUAL_PORT) },
  );
  // Until the page's live values show what the program now reports.
  await page.waitForFunction(
    ({ followed, lostInput }) => {
      const live = window.__harness.live;
      const reconnect = document.querySelector('footer.bottom button.reconnect') !== null;
      return live.clock === followed && live.taps[0][1] === 1 && reconnect === lostInput;
    },
    { followed: form.followed, lostInput: form.lostInput === true },
  );
  await settled(page);
  return page;
}

// Boxes of the bar's controls and texts, and of the legend's entries, with
// whether their text is cut (a box narrower than its content).
function measure(page: Page) {
  return page.evaluate(() => {
    const bar = document.querySelector('footer.bottom')!.getBoundingClientRect();
    const parts = [...document.querySelectorAll('footer.bottom :is(button, select, input, .caption, .unit, .faint, .cv-text, .lamp)')];
    const box = (e: Element) => {
      const r = e.getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
    };
    const controls = parts.map((e) => ({
      name: (e.getAttribute('aria-label') ?? e.textContent ?? '').trim().slice(0, 40) || e.className,
      ...box(e),
      cut: !(e instanceof HTMLSelectElement) && !(e instanceof HTMLInputElement) && e.scrollWidth > e.clientWidth + 1,
      element: e,
    }));
    // Boxes closer than 2 px (or overlapping) of which neither holds the other.
    const overlaps: string[] = [];
    for (let i = 0; i < controls.length; i++) {
      for (let j = i + 1; j < controls.length; j++) {
        const [a, b] = [controls[i], controls[j]];
        if (a.element.contains(b.element) || b.element.contains(a.element)) continue;
        const x = Math.min(a.right, b.right) - Math.max(a.left, b.left);
        const y = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
        if (x > -2 && y > 0.5) overlaps.push(`${a.name} / ${b.name}`);
      }
    }
    const outside = controls.filter((c) => c.left < bar.left || c.right > bar.right + 0.5 || c.top < bar.top || c.bottom > bar.bottom).map((c) => c.name);
    const cut = controls.filter((c) => c.cut).map((c) => c.name);
    const narrowChoices = controls.filter((c) => c.element instanceof HTMLSelectElement && c.right - c.left < 90).map((c) => c.name);

    const panel = document.querySelector('.scope-panel')!.getBoundingClientRect();
    const legendOut = [...document.querySelectorAll('.scope-panel .legend li')]
      .filter((li) => {
        const r = li.getBoundingClientRect();
        return r.left < panel.left || r.right > panel.right || r.top < panel.top || r.bottom > panel.bottom;
      })
      .map((li) => li.textContent!.trim());
    return { overlaps, outside, cut, narrowChoices, legendOut };
  });
}

describe('bottom bar and legend at every window size', () => {
  const cases = SIZES.flatMap((size) => FORMS.map((form) => ({ size, form, label: `${size.width}×${size.height}, ${form.name}` })));
  it.each(cases)('$label: every control whole and apart', async ({ size, form }) => {
    const page = await open(size, form);
    expect(await measure(page)).toEqual({ overlaps: [], outside: [], cut: [], narrowChoices: [], legendOut: [] });
    await page.close();
  });

  // Long JACK port names that differ only at their end: where a choice cuts
  // the chosen one, its title names it whole; a lost port's title says why.
  const OUTPUTS = [VIRTUAL_PORT, 'system:midi_playback_1', 'system:midi_playback_2', 'USB MIDI'];
  const INPUTS = [VIRTUAL_PORT, 'system:midi_capture_1', 'system:midi_capture_2'];
  it.each([
    { size: SIZES[3], output: 'system:midi_playback_2', input: 'system:midi_capture_1', lost: false, titles: ['system:midi_playback_2', 'system:midi_capture_1'] },
    { size: SIZES[3], output: 'system:midi_playback_2', input: null, lost: true, titles: [lostText('system:midi_playback_2'), null] },
    { size: SIZES[0], output: 'USB MIDI', input: null, lost: false, titles: [null, null] },
  ])('$size.width×$size.height, $output and $input chosen, lost $lost: titles $titles', async ({ size, output, input, lost, titles }) => {
    const page = await suite.browser.context.newPage();
    await page.setViewportSize(size);
    await page.goto(`${suite.server.url}/index.html?still&desktop&theme=midnight`);
    await page.waitForSelector('.frame');
    await page.evaluate(
      ({ output, input, outputs, inputs, lost }) => {
        const program = window.__harness.program!;
        Object.assign(program, { output, input, outputs, inputs });
        if (lost) program.lose(lost);
        else program.devices++;
      },
      { output, input, outputs: OUTPUTS, inputs: INPUTS, lost: lost ? lostText(output) : null },
    );
    await page.getByRole('button', { name: 'Refresh MIDI outputs' }).click();
    const choices = ['MIDI output', 'MIDI clock input'].map((name) => page.locator('footer.bottom').getByRole('combobox', { name }));
    const shown = [`${output}${lost ? ' (lost)' : ''}`, input ?? 'Nowhere'];
    for (const [i, choice] of choices.entries()) {
      await expect.poll(() => choice.evaluate((select: HTMLSelectElement) => select.selectedOptions[0]?.textContent)).toBe(shown[i]);
    }
    await settled(page);
    for (const [i, choice] of choices.entries()) {
      await expect.poll(() => choice.getAttribute('title')).toBe(titles[i]);
    }
    await page.close();
  });

  it('names the interface in full on the CV button when there is room', async () => {
    const page = await open({ width: 1280, height: 800 }, FORMS[2]);
    await expect(page.locator('footer.bottom').getByRole('button', { name: /^CV/ }).innerText()).resolves.toBe('CV: system');
    await page.close();
  });
});
