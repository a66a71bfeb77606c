// Screenshots of the patch editors and the presets panel for review: the
// editors' test page (editors-page/) as a desktop window would show it, in
// the dark default scheme and the light one, at 1280×800 and at the minimum
// window of 900×560. A stand-in for the desktop shell answers the program's
// commands (an ES-8 with its jacks and inputs, presets with long names, live
// values from sines), so that the CV, gate and CV-input parts show too.
//
//   node ui/e2e/editors-screenshots.mjs [folder]     (default /tmp/looks)
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { buildEditorsPage } from './editors-page.mjs';
import { launchChromium, removeFolder, serveFolder } from './support/browser.mjs';

const out = process.argv[2] ?? '/tmp/looks';
mkdirSync(out, { recursive: true });

const dist = await buildEditorsPage();
const server = await serveFolder(dist);

// The desktop shell's bridge, answering the commands the editors use.
// Each page starts from empty storage, whatever the one before it loaded.
function fakeShell() {
  localStorage.clear();
  const presets = new Map(
    [
      'Slow drift under the long evening pads',
      'Night drive',
      'Polyrhythmic clock dividers for the whole rack',
      'Bass',
      'Chaos garden (Lorenz and pendulum into four filters)',
    ].map((name) => [name, null]),
  );
  const ports = [
    ...Array.from({ length: 8 }, (_, i) => ({ port: { type: 'channel', index: i }, label: `ES-8 out ${i + 1}`, cv: true, gate: true })),
    ...Array.from({ length: 8 }, (_, i) => ({ port: { type: 'expander', header: 0, output: i }, label: `ESX-8GT gate ${i + 1}`, cv: false, gate: true })),
  ];
  const info = {
    config: { device: 'Expert Sleepers ES-8', input: 'Expert Sleepers ES-8', profile: 'es8', es5: null, es10: null, clock: null },
    status: { running: true, error: null, sampleRate: 48000, outputs: 16, inputs: 12 },
    devices: [{ name: 'Expert Sleepers ES-8', outputs: 16, inputs: 12, profile: 'es8' }],
    ports,
    inputs: Array.from({ length: 4 }, (_, a) => ({ channel: a, label: `ES-8 in ${a + 1}` })),
  };
  let t = 0;
  const answers = {
    engine_state: () => ({ output: null, input: null }),
    set_patch: () => null,
    restart: () => null,
    midi_outputs: () => ['Vantorell Lumerand (virtual port)'],
    midi_inputs: () => [],
    interface_info: () => info,
    presets_list: () => [...presets.keys()],
    preset_read: ({ name }) => presets.get(name) ?? window.patchText?.() ?? '{}',
    preset_write: ({ name, patch }) => (presets.set(name, patch), null),
    preset_delete: ({ name }) => (presets.delete(name), null),
    live_values: () => {
      const frames = 4;
      const trace = [];
      const at = (k, time) => Math.sin(2 * Math.PI * (0.3 + (k % 16) * 0.11) * time + k);
      for (let f = 0; f < frames; f++) {
        t += 0.004;
        for (let k = 0; k < 64; k++) trace.push(at(k, t));
        for (let k = 0; k < 64; k++) trace.push(0.5 + 0.5 * at(k + 7, t));
      }
      return { sources: trace.slice(-128, -64), outputs: trace.slice(-64), trace, clock: null, clock_playing: false, cv_inputs: [0.21, -0.05, 0, 0.5], beat: t * 2 };
    },
  };
  window.__LUMERAND_SHELL__ = {
    label: 'main',
    listen: () => () => {},
    invoke: async (cmd, args) => {
      if (cmd === 'preset_write' && /[/\\]/.test(args?.name ?? '')) throw 'A preset name can’t hold “/” or “\\”';
      const answer = answers[cmd];
      if (!answer) throw `No command ${cmd}`;
      return answer(args ?? {});
    },
  };
}

const chromium = await launchChromium();
const context = chromium.context;
await context.addInitScript(fakeShell);

// A patch with something in every view: eight sources of different kinds,
// routes to outputs and into source parameters, MIDI and CV outputs.
function busyPatch() {
  const p = window.patch;
  const kinds = ['sine', 'drawn', 'field', 'lorenz', 'smoothRandom', 'pendulum', 'cvIn', 'square'];
  kinds.forEach((kind, i) => {
    const s = p.sources[i];
    s.enabled = i !== 5;
    s.shape = kind === 'drawn' ? { kind, table: Array.from({ length: 64 }, (_, k) => Math.sin((2 * Math.PI * k) / 64) ** 3) } : kind === 'cvIn' ? { kind, channel: 5 } : kind === 'field' ? { kind, motion: 'rain' } : { kind };
    s.rate = i % 3 === 1 ? { mode: 'sync', beats: 2 } : { mode: 'free', hz: 0.2 * (i + 1) };
  });
  p.sources[4].unipolar = true;
  p.sources[0].bits = 3;
  const out = (i, fields) => Object.assign(p.outputs[i], { enabled: true }, fields);
  out(0, {});
  out(1, { cc: 1, fine: true });
  out(2, { dest: { kind: 'midiNote' }, volts: [-1, 1], quantize: { scale: 'minor', root: 9 }, channel: 2 });
  out(3, { dest: { kind: 'cv', port: { type: 'channel', index: 2 } }, volts: [0, 5], quantize: { scale: 'scala', root: 2, tuning: { name: 'Werckmeister III (1691), well-tempered', cents: [90.225, 192.18, 294.135, 390.225, 498.045, 588.27, 696.09, 792.18, 888.27, 996.09, 1092.18, 1200] } }, hold: 0.5 });
  out(4, { dest: { kind: 'gate', port: { type: 'channel', index: 4 } }, threshold: 0.3 });
  out(5, { dest: { kind: 'gate', port: { type: 'expander', header: 0, output: 2 } }, signal: { kind: 'clock', ppqn: 4 } });
  out(6, { message: 'bend', channel: 2 });
  out(9, { message: 'pressure' });
  const routes = [];
  const route = (from, tap, index, amount = 1) => routes.push({ from, tap, to: 'output', index, amount });
  route(0, 0, 0);
  route(0, 1, 1, 0.5);
  route(1, 0, 1);
  route(2, 0, 2);
  route(2, 1, 3);
  route(3, 2, 3, -0.4);
  route(4, 0, 4);
  route(0, 2, 6);
  route(7, 0, 9);
  route(4, 3, 9);
  route(2, 3, 9);
  routes.push({ from: 1, tap: 0, to: 'source', index: 0, param: 'rate', amount: 0.25 });
  routes.push({ from: 2, tap: 2, to: 'source', index: 3, param: 'a', amount: -0.6 });
  routes.push({ from: 4, tap: 0, to: 'source', index: 0, param: 'depth', amount: 0.8 });
  routes.push({ from: 0, tap: 0, to: 'source', index: 2, param: 'spread', amount: 0.33 });
  p.routes.splice(0, p.routes.length, ...routes);
}

async function shot(name, query, size, theme, act) {
  const page = await context.newPage();
  await page.setViewportSize(size);
  await page.goto(`${server.url}index.html?theme=${theme}&${query}`);
  await page.waitForSelector('.frame');
  await page.evaluate(busyPatch);
  await page.waitForTimeout(400);
  if (act) await act(page);
  await page.waitForTimeout(300);
  await page.screenshot({ path: join(out, `${name}-${theme}-${size.width}.png`) });
  await page.close();
}

const click = (name, exact = true) => (page) => page.getByRole('button', { name, exact }).first().click();
const sizes = [
  { width: 1280, height: 800 },
  { width: 900, height: 560 },
];
const scroll = (selector, by) => (page) => page.locator(selector).evaluate((el, y) => (el.scrollTop = y), by);

for (const theme of ['midnight', 'daylight']) {
  for (const size of sizes) {
    await shot('routing-picker', 'centre=routing&right=source&index=0', size, theme, (page) =>
      page.locator('.routing button[title*="Click to choose"]').nth(1).click(),
    );
    await shot('modulation-list', 'centre=list&right=source&index=2', size, theme);
    await shot('modulation-grid', 'centre=grid&right=source&index=3', size, theme, click('Grid'));
    await shot('modulation-grid-full', 'centre=grid&right=source&index=0', size, theme, async (page) => {
      await click('Grid')(page);
      await click('Maximize the modulation grid')(page);
      await page.getByRole('dialog').getByRole('button', { name: /^Show 1 · / }).click();
    });
    await shot('source-drawn', 'centre=routing&right=source&index=1', size, theme);
    await shot('source-field', 'centre=routing&right=source&index=2', size, theme);
    await shot('source-field-lower', 'centre=routing&right=source&index=2', size, theme, scroll('.right', 700));
    await shot('source-cvin', 'centre=routing&right=source&index=6', size, theme);
    await shot('source-sine-level', 'centre=routing&right=source&index=0', size, theme, scroll('.right', 2000));
    await shot('output-cc14', 'centre=routing&right=output&index=1', size, theme, click('More'));
    await shot('output-bend', 'centre=routing&right=output&index=6', size, theme);
    await shot('output-notes', 'centre=routing&right=output&index=2', size, theme);
    await shot('output-cv-scala', 'centre=routing&right=output&index=3', size, theme);
    await shot('output-cv-scala-lower', 'centre=routing&right=output&index=3', size, theme, async (page) => {
      await click('More')(page);
      await scroll('.right', 2000)(page);
    });
    await shot('output-gate', 'centre=routing&right=output&index=4', size, theme, click('More'));
    await shot('output-gate-clock', 'centre=routing&right=output&index=5', size, theme, click('More'));
    await shot('presets-hover', 'centre=routing&right=source&index=0', size, theme, async (page) => {
      await page.getByRole('button', { name: /^Polyrhythmic/ }).hover();
    });
    await shot('presets-loaded', 'centre=routing&right=source&index=0', size, theme, async (page) => {
      await page.getByRole('button', { name: /^Chaos garden/ }).click();
      await page.getByRole('button', { name: 'Load', exact: true }).click();
      await page.waitForTimeout(200);
      await page.evaluate(() => (window.patch.sources[3].enabled = false));
      await page.locator('.item.current').hover();
    });
    await shot('save-error', 'centre=routing&right=source&index=0', size, theme, async (page) => {
      await page.getByRole('button', { name: 'Save as a preset' }).first().click();
      await page.getByLabel('Preset name').last().fill('Drones / textures for the long night set');
      await page.getByRole('button', { name: 'Save', exact: true }).last().click();
    });
    await shot('save-exists', 'centre=routing&right=source&index=0', size, theme, async (page) => {
      await page.getByRole('button', { name: 'Save as a preset' }).first().click();
      await page.getByLabel('Preset name').last().fill('Polyrhythmic clock dividers for the whole rack');
    });
  }
}

await chromium.close();
await removeFolder(dist);
await server.close();
console.log(`screenshots in ${out}`);
