// The bottom bar and the scope's legend from the largest usual window down to
// the minimum one (900×560): every control whole, inside the bar and clear of
// the others, in each form of the tempo and the clock source (typed tempo,
// followed MIDI clock, a CV clock on the interface, one with the MIDI clock
// input lost behind it and its Reconnect), with a short and a long interface
// name, and with MIDI lost or missing: the MIDI error's short form is drawn
// whole wherever it is drawn as text. The port choices show a chosen name
// they cut in full as their title.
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

// What went wrong with MIDI in a form: the clock input lost behind a CV
// clock; the server stopped, taking the interface, the output and the clock
// input; Reconnect pressed while the server is still down; or no MIDI system
// at all from the start.
type Midi = 'lost input' | 'server stopped' | 'reconnect refused' | 'no MIDI';

// The bar's forms: what the live readout and the interface say.
const FORMS: { name: string; device: string | null; clock: boolean; followed: number | null; midi?: Midi }[] = [
  { name: 'typed tempo, no interface', device: null, clock: false, followed: null },
  { name: 'followed MIDI clock, playing', device: 'system', clock: false, followed: 127.46 },
  { name: 'CV clock on "system"', device: 'system', clock: true, followed: 99.5 },
  { name: 'CV clock on a long interface name', device: 'Expert Sleepers ES-8', clock: true, followed: 127.46 },
  { name: 'CV clock, its MIDI clock input lost', device: 'Expert Sleepers ES-8', clock: true, followed: 127.46, midi: 'lost input' },
  { name: 'CV clock, the server stopped', device: 'Expert Sleepers ES-8', clock: true, followed: 127.46, midi: 'server stopped' },
  { name: 'CV clock, Reconnect refused', device: 'Expert Sleepers ES-8', clock: true, followed: 127.46, midi: 'reconnect refused' },
  { name: 'CV clock on "system", no MIDI', device: 'system', clock: true, followed: 99.5, midi: 'no MIDI' },
];

const VIRTUAL_PORT = 'Vantorell Lumerand (virtual port)';
const lostText = (name: string) => `The JACK server stopped, so \u201c${name}\u201d is no longer connected`;
const NO_JACK =
  'MIDI support could not be initialized: MIDI goes through JACK (LUMERAND_MIDI_API=jack) and no JACK server is running. Start one, then press the refresh button beside \u201cSend to\u201d to list the MIDI ports again.';
const NO_MIDI =
  'MIDI support could not be initialized: there is no ALSA sequencer (/dev/snd/seq is missing) and no JACK server is running. Start a JACK server or load the ALSA sequencer (sudo modprobe snd-seq), then press the refresh button beside \u201cSend to\u201d to list the MIDI ports again.';

// The short form each of those shows in the bar (the sentences are its title).
const SHORT: Record<Midi, string> = {
  'lost input': 'JACK stopped: clock in lost',
  'server stopped': 'JACK stopped: MIDI out and clock in lost',
  'reconnect refused': 'Reconnect failed: no JACK server',
  'no MIDI': 'No MIDI: no ALSA sequencer or JACK server',
};

async function open(size: { width: number; height: number }, form: (typeof FORMS)[number]): Promise<Page> {
  const page = await suite.browser.context.newPage();
  await page.setViewportSize(size);
  await page.goto(`${suite.server.url}/index.html?still&desktop&theme=midnight`);
  await page.waitForSelector('.frame');
  await page.evaluate(
    async ({ form, port, noJack, noMidi }) => {
      const lost = (name: string) => `The JACK server stopped, so \u201c${name}\u201d is no longer connected`;
      const h = window.__harness;
      const program = h.program!;
      if (form.device !== null) await h.showInterface({ device: form.device, ...(form.clock ? {} : { clock: null }) });
      program.clock = form.followed;
      program.clockPlaying = form.followed !== null;
      h.engine.held.set(0, [-0.99, 1, -1, -0.5]);
      if (form.midi === 'lost input' || form.midi === 'server stopped' || form.midi === 'reconnect refused') {
        program.input = port;
        program.loseInput(lost(port));
      }
      if (form.midi === 'server stopped' || form.midi === 'reconnect refused') program.lose(lost(program.output!));
      if (form.midi === 'reconnect refused') program.noMidi = noJack;
      if (form.midi === 'no MIDI') {
        program.noMidi = noMidi;
        program.input = null;
      }
    },
    { form, port: VIRTUAL_PORT, noJack: NO_JACK, noMidi: NO_MIDI },
  );
  if (form.midi === 'no MIDI') await page.getByRole('button', { name: 'Refresh MIDI outputs' }).click();
  if (form.midi === 'reconnect refused') {
    await page.locator('footer.bottom button.reconnect').waitFor();
    await page.locator('footer.bottom button.reconnect').click();
  }
  // Until the page's live values show what the program now reports.
  await page.waitForFunction(
    ({ followed, reconnect, short }) => {
      const live = window.__harness.live;
      const problem = document.querySelector('footer.bottom [role=status]')?.textContent?.trim() ?? null;
      return (
        live.clock === followed &&
        live.taps[0][1] === 1 &&
        (document.querySelector('footer.bottom button.reconnect') !== null) === reconnect &&
        problem === short
      );
    },
    { followed: form.followed, reconnect: form.midi !== undefined && form.midi !== 'no MIDI', short: form.midi ? SHORT[form.midi] : null },
  );
  await settled(page);
  return page;
}

// Boxes of the bar's controls and texts, and of the legend's entries, with
// whether their text is cut (a box narrower than its content).
function measure(page: Page) {
  return page.evaluate(() => {
    const bar = document.querySelector('footer.bottom')!.getBoundingClientRect();
    // The MIDI error counts where it is drawn as text: below 1100 px a mark
    // or the Reconnect ring stands in for it.
    const problem = document.querySelector('footer.bottom .problem');
    const problemText = problem !== null && getComputedStyle(problem).fontSize !== '0px' && getComputedStyle(problem).position !== 'absolute';
    const parts = [
      ...document.querySelectorAll('footer.bottom :is(button, select, input, .caption, .unit, .faint, .cv-text, .lamp)'),
      ...(problemText ? [problem] : []),
    ];
    const box = (e: Element) => {
      const r = e.getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
    };
    const controls = parts.map((e) => ({
      name: (e.getAttribute('aria-label') ?? e.textContent ?? '').trim().slice(0, 40) || e.className,
      ...box(e),
      cut:
        !(e instanceof HTMLSelectElement) &&
        !(e instanceof HTMLInputElement) &&
        (e.scrollWidth > e.clientWidth + 1 || (e === problem && e.scrollHeight > e.clientHeight + 1)),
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
