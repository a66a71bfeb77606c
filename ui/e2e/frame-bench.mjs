// Benchmark of the page's drawing in Chromium: the frame harness with every
// scope of the page visible (the centre scope, one per source and one per
// output) and live values moving each display frame, for 10 s. Reports the
// display-frame time (p50, p95) and the time of each drawing pass of all
// canvases, measured between the marks around it (p50, p95, max); then what
// does not depend on how busy the machine is: canvas drawings per second
// (each drawing clears its canvas once), and Chromium's own counts of
// layouts and style recalculations per frame (DevTools' Performance metrics).
// Targets: frame time p95 ≤ 16.7 ms, drawing ≤ 4 ms per frame.
//
//   node ui/e2e/frame-bench.mjs
import { build } from 'vite';
import { launchChromium, serveFolder } from './support/browser.mjs';
import { fileURLToPath } from 'node:url';

const SECONDS = Number(process.env.LUMERAND_BENCH_SECONDS ?? 10);
const dist = fileURLToPath(new URL('./harness/dist', import.meta.url));
await build({ configFile: fileURLToPath(new URL('./harness/vite.config.ts', import.meta.url)), logLevel: 'error' });

const server = await serveFolder(dist);
const chromium = await launchChromium();
const context = chromium.context;
const page = await context.newPage();
await page.setViewportSize({ width: 1280, height: 800 });
await page.goto(`${server.url}?${process.env.LUMERAND_BENCH_QUERY ?? 'bench'}`);
await page.waitForSelector('.frame');
await page.waitForTimeout(1000);
const devtools = await context.newCDPSession(page);
await devtools.send('Performance.enable');
const metrics = async () =>
  Object.fromEntries((await devtools.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
await page.evaluate(() => {
  const clear = CanvasRenderingContext2D.prototype.clearRect;
  window.__clears = 0;
  CanvasRenderingContext2D.prototype.clearRect = function (...args) {
    window.__clears += 1;
    return clear.apply(this, args);
  };
});
const before = await metrics();

const result = await page.evaluate(
  (seconds) =>
    new Promise((done) => {
      const frames = [];
      const draws = [];
      new PerformanceObserver((list) => {
        for (const entry of list.getEntriesByName('lumerand:draw')) draws.push(entry.duration);
      }).observe({ entryTypes: ['measure'] });
      let last = performance.now();
      const end = last + seconds * 1000;
      const tick = (now) => {
        frames.push(now - last);
        last = now;
        if (now < end) requestAnimationFrame(tick);
        else done({ frames, draws, canvases: document.querySelectorAll('canvas').length, clears: window.__clears });
      };
      requestAnimationFrame(tick);
    }),
  SECONDS,
);

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
const ms = (value) => (value === undefined ? '-' : `${value.toFixed(2)} ms`);
console.log(`${result.canvases} canvases, ${result.frames.length} frames, ${result.draws.length} drawing passes in ${SECONDS} s`);
console.log(`frame time   p50 ${ms(quantile(result.frames, 0.5))}  p95 ${ms(quantile(result.frames, 0.95))}   (target p95 ≤ 16.7 ms)`);
console.log(
  `drawing      p50 ${ms(quantile(result.draws, 0.5))}  p95 ${ms(quantile(result.draws, 0.95))}  max ${ms(Math.max(...result.draws))}   (target ≤ 4 ms)`,
);

const after = await metrics();
const perFrame = (name) => ((after[name] - before[name]) / result.frames.length).toFixed(2);
console.log(
  `canvas drawings ${(result.clears / SECONDS).toFixed(0)} per second; per frame ${perFrame('LayoutCount')} layouts, ` +
    `${perFrame('RecalcStyleCount')} style recalculations`,
);

await chromium.close();
await server.close();
