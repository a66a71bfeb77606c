// Screenshots of the frame harness for review: every scheme at 1280×800 and
// the dark and light schemes at the minimum window of 900×560, with the menus
// and dialogs open, and with a lost interface. Build the harness first:
//
//   npx vite build --config e2e/harness/vite.config.ts
//   node e2e/harness/screenshots.mjs <folder>
import { chromium } from 'playwright-core';
import { createServer } from 'node:http';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { extname, join } from 'node:path';
import { tmpdir } from 'node:os';
import { fileURLToPath } from 'node:url';

const dist = fileURLToPath(new URL('./dist', import.meta.url));
const out = process.argv[2] ?? 'screenshots';
mkdirSync(out, { recursive: true });

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
const server = createServer((req, res) => {
  const path = new URL(req.url, 'http://x').pathname;
  try {
    const body = readFileSync(join(dist, path === '/' ? 'index.html' : path));
    res.writeHead(200, { 'content-type': types[extname(path)] ?? 'text/html' }).end(body);
  } catch {
    res.writeHead(404).end();
  }
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const base = `http://127.0.0.1:${server.address().port}/`;

const profile = mkdtempSync(join(tmpdir(), 'lumerand-shots-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});

async function shot(name, query, size, act) {
  const page = await context.newPage();
  await page.setViewportSize(size);
  await page.goto(`${base}?still&${query}`);
  await page.waitForSelector('.frame');
  await page.waitForTimeout(150);
  if (act) await act(page);
  await page.waitForTimeout(150);
  await page.screenshot({ path: join(out, `${name}.png`) });
  await page.close();
}

const big = { width: 1280, height: 800 };
const small = { width: 900, height: 560 };
for (const theme of ['midnight', 'graphite', 'violet', 'amber', 'daylight', 'paper']) {
  await shot(`frame-${theme}`, `theme=${theme}&desktop`, big);
}
for (const theme of ['midnight', 'daylight']) {
  await shot(`min-${theme}`, `theme=${theme}&desktop`, small);
  await shot(`min-closed-${theme}`, `theme=${theme}&desktop`, small, async (page) => {
    await page.getByRole('button', { name: 'Hide presets' }).click();
    await page.getByRole('button', { name: 'Hide editor' }).click();
    await page.waitForTimeout(300);
  });
  await shot(`new-menu-${theme}`, `theme=${theme}`, big, (page) => page.getByRole('button', { name: 'New' }).click());
  await shot(`help-menu-${theme}`, `theme=${theme}`, small, (page) => page.getByRole('button', { name: 'Help and about' }).click());
  await shot(`settings-${theme}`, `theme=${theme}`, big, (page) => page.getByRole('button', { name: 'Settings' }).click());
  await shot(`settings-min-${theme}`, `theme=${theme}`, small, (page) => page.getByRole('button', { name: 'Settings' }).click());
  await shot(`confirm-${theme}`, `theme=${theme}&dirty&preset=Night%20drive`, big, async (page) => {
    await page.getByRole('button', { name: 'New' }).click();
    await page.getByRole('menuitem', { name: /Empty patch/ }).click();
  });
  await shot(`interface-${theme}`, `theme=${theme}&desktop`, big, async (page) => {
    await page.evaluate(() => window.__harness.showInterface());
    await page.locator('footer.bottom').getByRole('button', { name: /^CV/ }).click();
  });
  await shot(`interface-min-${theme}`, `theme=${theme}&desktop`, small, async (page) => {
    await page.evaluate(() => window.__harness.showInterface());
    await page.locator('footer.bottom').getByRole('button', { name: /^CV/ }).click();
  });
  // The interface's server gone, with the MIDI output: the bar, the dialog,
  // and an output sent to one of its jacks (its card and its editor).
  const lose = (page) =>
    page.evaluate(async () => {
      await window.__harness.showInterface();
      window.__harness.patch.outputs[0].dest = { kind: 'cv', port: { type: 'channel', index: 0 } };
      window.__harness.program.lose('The JACK server stopped, so \u201cExpert Sleepers ES-8\u201d is no longer connected');
    });
  for (const [size, name] of [[big, 'lost'], [small, 'lost-min']]) {
    await shot(`${name}-${theme}`, `theme=${theme}&desktop`, size, lose);
    await shot(`${name}-interface-${theme}`, `theme=${theme}&desktop`, size, async (page) => {
      await lose(page);
      await page.waitForTimeout(150);
      await page.locator('footer.bottom button.cv').click();
    });
    await shot(`${name}-output-${theme}`, `theme=${theme}&desktop`, size, async (page) => {
      await lose(page);
      await page.getByTitle(/^Out 1: /).click();
    });
  }
  // A CV clock in use, the MIDI clock input lost behind it: Reconnect.
  for (const [size, name] of [[big, 'lost-clock-input'], [small, 'lost-clock-input-min']]) {
    await shot(`${name}-${theme}`, `theme=${theme}&desktop`, size, (page) =>
      page.evaluate(async () => {
        const port = 'Vantorell Lumerand (virtual port)';
        window.__harness.program.input = port;
        await window.__harness.showInterface({ clock: { channel: 1, ppqn: 4, reset: 0 } });
        window.__harness.program.loseInput(`The JACK server stopped, so \u201c${port}\u201d is no longer connected`);
      }),
    );
  }
  // The server down, both MIDI ports lost, and Reconnect pressed before it
  // is back: the bar says why Reconnect failed, and Reconnect stays.
  for (const [size, name] of [[big, 'reconnect-refused'], [small, 'reconnect-refused-min']]) {
    await shot(`${name}-${theme}`, `theme=${theme}&desktop`, size, async (page) => {
      await page.evaluate(async () => {
        const program = window.__harness.program;
        const lost = (port) => `The JACK server stopped, so \u201c${port}\u201d is no longer connected`;
        program.input = 'Vantorell Lumerand (virtual port)';
        await window.__harness.showInterface({ clock: { channel: 1, ppqn: 4, reset: 0 } });
        program.loseInput(lost(program.input));
        program.lose(lost(program.output));
        program.noMidi =
          'MIDI support could not be initialized: MIDI goes through JACK (LUMERAND_MIDI_API=jack) and no JACK server is running. Start one, then press the refresh button beside \u201cSend to\u201d to list the MIDI ports again.';
      });
      await page.locator('footer.bottom button.reconnect').click();
    });
  }
  // No MIDI system to reach: the bar says why and what to do.
  for (const [size, name] of [[big, 'no-midi'], [small, 'no-midi-min']]) {
    await shot(`${name}-${theme}`, `theme=${theme}&desktop`, size, async (page) => {
      await page.evaluate(() => {
        window.__harness.program.noMidi =
          'MIDI support could not be initialized: MIDI goes through JACK (LUMERAND_MIDI_API=jack) and no JACK server is running. Start one, then press the refresh button beside \u201cSend to\u201d to list the MIDI ports again.';
      });
      await page.getByRole('button', { name: 'Refresh MIDI outputs' }).click();
    });
  }
  // JACK's long port names, cut in the narrow window (the whole name is the
  // choice's title).
  await shot(`long-ports-min-${theme}`, `theme=${theme}&desktop`, small, async (page) => {
    await page.evaluate(() => {
      const program = window.__harness.program;
      program.outputs = ['system:midi_playback_1', 'system:midi_playback_2'];
      program.inputs = ['system:midi_capture_1', 'system:midi_capture_2'];
    });
    await page.getByRole('button', { name: 'Refresh MIDI outputs' }).click();
    await page.getByRole('combobox', { name: 'MIDI output' }).selectOption('system:midi_playback_2');
    await page.getByRole('combobox', { name: 'MIDI clock input' }).selectOption('system:midi_capture_2');
  });
  // Tab goes round an open dialog: from its last control back to its first.
  await shot(`settings-tab-${theme}`, `theme=${theme}`, big, async (page) => {
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.waitForTimeout(150);
    for (let i = 0; i < 8; i++) await page.keyboard.press('Tab');
  });
  await shot(`followed-${theme}`, `theme=${theme}&desktop`, small, async (page) => {
    await page.evaluate(() => {
      window.__harness.program.clock = 127.46;
      window.__harness.program.clockPlaying = true;
    });
  });
}

await context.close();
rmSync(profile, { recursive: true, force: true });
server.close();
console.log(`screenshots in ${out}`);
