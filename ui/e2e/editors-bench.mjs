// Benchmark of the patch editors under a gesture in Chromium, on the browser
// host: the editors' test page (editors-page/) with the WebAssembly engine
// running and the whole patch sent to it on every change, as the page does.
// Three gestures, each repeated for a few seconds with the pointer moving
// every 8 ms (a 125 Hz mouse):
//   grid       the modulation grid in the centre panel with all 16 sources in
//              use (16 rows of tap A × 16 columns): drags cell after cell from
//              +90 % to −90 %, through zero, so routes appear and change;
//   grid-full  the same drags on the full-window grid with every source opened
//              out (64 tap rows × 16 columns, a scope per row);
//   draw       strokes across the draw pad of a drawn source, each move
//              painting the table and sending the patch.
// Reports the display-frame time (p50, p95, max) per gesture, the time of
// one patch send (JSON text and the engine's set_patch; p50, p95), and per
// frame the page's main-thread CPU time (its own thread's clock, so less
// swayed by a busy machine than the frame time), layouts and style passes.
// Target: frame time p95 ≤ 16.7 ms (≤ 33 ms for the full-window grid).
//
//   node ui/e2e/editors-bench.mjs [grid|grid-full|draw ...]
//
// LUMERAND_BENCH_SECONDS sets the seconds per gesture (default 6).
import { buildEditorsPage } from './editors-page.mjs';
import { launchChromium, removeFolder, serveFolder } from './support/browser.mjs';

const SECONDS = Number(process.env.LUMERAND_BENCH_SECONDS ?? 6);
const MOVE_MS = 8;
const GESTURES = process.argv.slice(2).length > 0 ? process.argv.slice(2) : ['grid', 'grid-full', 'draw'];

const dist = await buildEditorsPage();
const server = await serveFolder(dist);
const chromium = await launchChromium();
const context = chromium.context;

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// Moves the pointer along `points` one every MOVE_MS, without letting a slow
// move push the later ones back.
async function glide(page, points) {
  const start = performance.now();
  for (let k = 0; k < points.length; k++) {
    const due = start + k * MOVE_MS - performance.now();
    if (due > 0) await sleep(due);
    await page.mouse.move(points[k][0], points[k][1]);
  }
}

async function openPage(query) {
  const page = await context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(`${server.url}index.html?${query}`);
  await page.waitForSelector('.frame');
  await page.waitForFunction(() => window.sentPatches.length > 0);
  return page;
}

// All 16 sources in use, each with a shape of its own.
async function useEverySource(page) {
  await page.evaluate(() => {
    const kinds = ['sine', 'triangle', 'saw', 'square', 'sampleHold', 'smoothRandom', 'morph', 'field'];
    window.patch.sources.forEach((source, i) => {
      source.enabled = true;
      if (i > 0) source.shape = { kind: kinds[i % kinds.length] };
    });
  });
}

// Drags one grid cell after another through zero until `until`.
async function dragCells(page, cells, until) {
  let k = 0;
  while (performance.now() < until) {
    const cell = cells.nth(k % (await cells.count()));
    k += 1;
    await cell.scrollIntoViewIfNeeded();
    const box = await cell.boundingBox();
    if (!box) continue;
    const y = box.y + box.height / 2;
    const from = box.x + box.width * 0.95;
    const to = box.x + box.width * 0.05;
    await page.mouse.move(from, y);
    await page.mouse.down();
    await glide(page, Array.from({ length: 24 }, (_, j) => [from + ((to - from) * (j + 1)) / 24, y]));
    await page.mouse.up();
  }
  return k;
}

const gestures = {
  async grid() {
    const page = await openPage('centre=grid&right=source&index=0');
    await useEverySource(page);
    await page.getByRole('button', { name: 'Grid', exact: true }).click();
    const cells = page.locator('.centre [role="gridcell"] [role="slider"]');
    return { page, run: async (until) => `${await dragCells(page, cells, until)} cell drags over ${await cells.count()} cells` };
  },
  async 'grid-full'() {
    const page = await openPage('centre=grid&right=source&index=0');
    await useEverySource(page);
    await page.getByRole('button', { name: 'Grid', exact: true }).click();
    await page.getByRole('button', { name: 'Maximize the modulation grid' }).click();
    const dialog = page.getByRole('dialog');
    for (let s = 0; s < 16; s++) await dialog.getByRole('button', { name: /^Show .*'s other taps$/ }).first().click();
    const cells = dialog.locator('[role="gridcell"] [role="slider"]');
    return { page, run: async (until) => `${await dragCells(page, cells, until)} cell drags over ${await cells.count()} cells` };
  },
  async draw() {
    const page = await openPage('centre=routing&right=source&index=0');
    await page.getByRole('button', { name: 'Drawn' }).click();
    const pad = page.getByLabel('Draw the shape: drag across to set each point');
    await pad.scrollIntoViewIfNeeded();
    const box = await pad.boundingBox();
    return {
      page,
      async run(until) {
        let strokes = 0;
        while (performance.now() < until) {
          const phase = strokes * 0.7;
          const at = (f) => [box.x + 2 + f * (box.width - 4), box.y + box.height * (0.5 - 0.42 * Math.sin(2 * Math.PI * 1.5 * f + phase))];
          await page.mouse.move(...at(0));
          await page.mouse.down();
          await glide(page, Array.from({ length: 90 }, (_, j) => at((j + 1) / 90)));
          await page.mouse.up();
          strokes += 1;
        }
        return `${strokes} strokes`;
      },
    };
  },
};

// Each gesture's frame time target (p95, ms).
const TARGET_P95 = { grid: 16.7, 'grid-full': 33, draw: 16.7 };

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
const ms = (value) => (value === undefined ? '-' : `${value.toFixed(2)} ms`);

for (const name of GESTURES) {
  if (!gestures[name]) throw new Error(`No gesture "${name}": choose from ${Object.keys(gestures).join(', ')}`);
  const { page, run } = await gestures[name]();
  await page.waitForTimeout(500);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
  const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const before = await metrics();
  await page.evaluate(() => {
    window.sentPatches.length = 0;
    const frames = [];
    let last = performance.now();
    let running = true;
    const tick = (now) => {
      frames.push(now - last);
      last = now;
      if (running) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    window.benchFrames = { frames, stop: () => (running = false) };
  });
  const what = await run(performance.now() + SECONDS * 1000);
  const { frames, sends } = await page.evaluate(() => {
    window.benchFrames.stop();
    return { frames: window.benchFrames.frames.slice(1), sends: [...window.sentPatches] };
  });
  const after = await metrics();
  const perFrame = (name, scale = 1) => ((after[name] - before[name]) * scale) / Math.max(1, frames.length);
  console.log(`${name}: ${what}, ${frames.length} frames, ${sends.length} patches sent in ${SECONDS} s`);
  console.log(`  frame time   p50 ${ms(quantile(frames, 0.5))}  p95 ${ms(quantile(frames, 0.95))}  max ${ms(Math.max(...frames))}   (target p95 ≤ ${TARGET_P95[name]} ms)`);
  console.log(`  patch send   p50 ${ms(quantile(sends, 0.5))}  p95 ${ms(quantile(sends, 0.95))}`);
  console.log(
    `  per frame    main thread ${ms(perFrame('ThreadTime', 1000))} CPU, ${perFrame('LayoutCount').toFixed(2)} layouts (${ms(perFrame('LayoutDuration', 1000))}), ${perFrame('RecalcStyleCount').toFixed(2)} style passes (${ms(perFrame('RecalcStyleDuration', 1000))})`,
  );
  await page.close();
}

await chromium.close();
await removeFolder(dist);
await server.close();
