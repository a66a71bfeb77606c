// Benchmark of the frame behind an open modal in Chromium: the frame harness
// with live values moving each display frame and the full-window modulation
// grid open over it, for 8 s. What lies behind a modal should keep still, so
// that the browser need not blur the backdrop again on every frame: reports
// the DOM changes per frame behind the modal and inside it (a mutation
// observer's records), the drawing passes, and per frame the page's
// main-thread CPU time (its own thread's clock), layouts and style passes
// (DevTools' Performance metrics), with the frames drawn.
// Target: no DOM change behind the modal.
//
//   node ui/e2e/modal-bench.mjs
import { build } from 'vite';
import { fileURLToPath } from 'node:url';
import { launchChromium, serveFolder } from './support/browser.mjs';

const SECONDS = Number(process.env.LUMERAND_BENCH_SECONDS ?? 8);
const dist = fileURLToPath(new URL('./harness/dist', import.meta.url));
await build({ configFile: fileURLToPath(new URL('./harness/vite.config.ts', import.meta.url)), logLevel: 'error' });

const server = await serveFolder(dist);
const chromium = await launchChromium();
const page = await chromium.context.newPage();
await page.setViewportSize({ width: 1280, height: 800 });
await page.goto(`${server.url}?bench`);
await page.waitForSelector('.frame');
await page.getByRole('tab', { name: 'Modulation' }).click();
await page.getByRole('button', { name: 'Grid', exact: true }).click();
await page.getByRole('button', { name: 'Maximize the modulation grid' }).click();
// The modal's own box is empty: its backdrop and dialog are fixed.
await page.waitForSelector('.modal', { state: 'attached' });
await page.waitForTimeout(1500);

const devtools = await chromium.context.newCDPSession(page);
await devtools.send('Performance.enable');
const metrics = async () =>
  Object.fromEntries((await devtools.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
const before = await metrics();
const result = await page.evaluate(
  (seconds) =>
    new Promise((done) => {
      const modal = document.querySelector('.modal');
      const counts = { behind: 0, inside: 0, draws: 0, frames: 0 };
      new MutationObserver((records) => {
        for (const record of records) {
          const element = record.target.nodeType === Node.ELEMENT_NODE ? record.target : record.target.parentElement;
          if (modal.contains(element)) counts.inside++;
          else counts.behind++;
        }
      }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
      new PerformanceObserver((list) => {
        counts.draws += list.getEntriesByName('lumerand:draw').length;
      }).observe({ entryTypes: ['measure'] });
      const end = performance.now() + seconds * 1000;
      const tick = (now) => {
        counts.frames++;
        if (now < end) requestAnimationFrame(tick);
        else done(counts);
      };
      requestAnimationFrame(tick);
    }),
  SECONDS,
);
const after = await metrics();

const perFrame = (value) => (value / result.frames).toFixed(2);
const metric = (name, scale = 1) => perFrame((after[name] - before[name]) * scale);
console.log(`full-window grid open: ${result.frames} frames, ${result.draws} drawing passes in ${SECONDS} s`);
console.log(`  DOM changes per frame: behind the modal ${perFrame(result.behind)} (target 0), inside it ${perFrame(result.inside)}`);
console.log(
  `  per frame    main thread ${metric('ThreadTime', 1000)} ms CPU, ${metric('LayoutCount')} layouts, ${metric('RecalcStyleCount')} style passes`,
);

await chromium.close();
await server.close();
