// Benchmark of the page's drawing in Chromium: the frame harness with every
// scope of the page visible (the centre scope, one per source and one per
// output) and live values moving each display frame, for 10 s. Reports the
// display-frame time (p50, p95) and the time of each drawing pass of all
// canvases, measured between the marks around it (p50, p95, max); then what
// does not depend on how busy the machine is: scope drawings per second, and
// Chromium's own counts of layouts and style recalculations per frame
// (DevTools' Performance metrics);
// then, from a 3 s trace of the renderer's main thread, where a frame's time
// goes: script in animation frames, style, layout (and how many of the page's
// layout objects each layout visited), paint, the compositing update (where
// Chromium turns the painted page into its composited layers again: every
// canvas is a layer of its own, so this grows with the canvases shown),
// garbage collection, and the commit, in which Chromium rasterises the
// canvases drawn since the last frame.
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
// A pass draws its canvases one after the other. The centre scope's drawing
// runs from the clear of its canvas to the next canvas's first clear,
// transform or stroke, or the pass's end; the small scopes (each drawn on a
// list's scope sheet, or on a canvas of its own) draw one line each, counted
// by their strokes or the pixels they set, and take the rest of the pass.
await page.evaluate(() => {
  const clear = CanvasRenderingContext2D.prototype.clearRect;
  const stroke = CanvasRenderingContext2D.prototype.stroke;
  const transform = CanvasRenderingContext2D.prototype.setTransform;
  const times = { centre: [], smallDrawings: 0, open: null };
  window.__draws = times;
  const centre = document.querySelector('.scope-panel canvas');
  const close = (now) => {
    if (times.open !== null) times.centre.push(now - times.open);
    times.open = null;
  };
  CanvasRenderingContext2D.prototype.clearRect = function (...args) {
    if (this.canvas === centre) {
      if (times.open === null) times.open = performance.now();
    } else close(performance.now());
    return clear.apply(this, args);
  };
  // A small scope's line is a stroke on a canvas of its own, or the pixels
  // set on its list's scope sheet.
  const small = (draw) =>
    function (...args) {
      if (this.canvas !== centre) {
        close(performance.now());
        times.smallDrawings += 1;
      }
      return draw.apply(this, args);
    };
  CanvasRenderingContext2D.prototype.stroke = small(stroke);
  CanvasRenderingContext2D.prototype.putImageData = small(CanvasRenderingContext2D.prototype.putImageData);
  CanvasRenderingContext2D.prototype.setTransform = function (...args) {
    if (this.canvas !== centre) close(performance.now());
    return transform.apply(this, args);
  };
  new PerformanceObserver((list) => {
    for (const entry of list.getEntriesByName('lumerand:draw-end')) close(entry.startTime);
  }).observe({ entryTypes: ['mark'] });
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
        else
          done({
            frames,
            draws,
            canvases: document.querySelectorAll('canvas').length,
            // Every small scope: a list's slot, or a canvas of its own.
            smallScopes:
              document.querySelectorAll('.slot').length +
              document.querySelectorAll('canvas').length -
              document.querySelectorAll('canvas.sheet').length -
              1,
            centre: window.__draws.centre,
            smallDrawings: window.__draws.smallDrawings,
          });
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
console.log(`${result.smallScopes + 1} scopes on ${result.canvases} canvases, ${result.frames.length} frames, ${result.draws.length} drawing passes in ${SECONDS} s`);
console.log(`frame time   p50 ${ms(quantile(result.frames, 0.5))}  p95 ${ms(quantile(result.frames, 0.95))}   (target p95 ≤ 16.7 ms)`);
console.log(
  `drawing      p50 ${ms(quantile(result.draws, 0.5))}  p95 ${ms(quantile(result.draws, 0.95))}  max ${ms(Math.max(...result.draws))}   (target ≤ 4 ms)`,
);

const sum = (values) => values.reduce((total, v) => total + v, 0);
const centreTime = sum(result.centre);
const smallTime = Math.max(0, sum(result.draws) - centreTime);
console.log(
  `one drawing: centre scope ${ms(centreTime / Math.max(1, result.centre.length))} (${(result.centre.length / SECONDS).toFixed(0)} per second), ` +
    `a small scope ${ms(smallTime / Math.max(1, result.smallDrawings))} (${(result.smallDrawings / SECONDS / Math.max(1, result.smallScopes)).toFixed(1)} per second each); ` +
    `per second all small scopes ${ms(smallTime / SECONDS)}, the centre ${ms(centreTime / SECONDS)}`,
);

const after = await metrics();
const perFrame = (name) => ((after[name] - before[name]) / result.frames.length).toFixed(2);
console.log(
  `scope drawings ${((result.centre.length + result.smallDrawings) / SECONDS).toFixed(0)} per second; per frame ${perFrame('LayoutCount')} layouts, ` +
    `${perFrame('RecalcStyleCount')} style recalculations`,
);

// Where the main thread's time goes, per frame, from a trace.
const events = [];
devtools.on('Tracing.dataCollected', (event) => events.push(...event.value));
const traced = new Promise((resolve) => devtools.once('Tracing.tracingComplete', resolve));
await devtools.send('Tracing.start', {
  transferMode: 'ReportEvents',
  traceConfig: { includedCategories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'cc', 'toplevel', 'blink', 'v8'] },
});
await page.waitForTimeout(3000);
await devtools.send('Tracing.end');
await traced;
const threads = new Map(events.filter((e) => e.name === 'thread_name').map((e) => [`${e.pid}:${e.tid}`, e.args.name]));
const main = events.filter((e) => e.ph === 'X' && threads.get(`${e.pid}:${e.tid}`) === 'CrRendererMain');
const traceFrames = Math.max(1, main.filter((e) => e.name === 'ProxyMain::BeginMainFrame').length);
const named = (name) => main.filter((e) => e.name === name);
const msPerFrame = (name) => (named(name).reduce((sum, e) => sum + e.dur, 0) / 1000 / traceFrames).toFixed(2);
// Garbage collection: V8's collections of the young and the whole heap.
const gcPerFrame = (
  main.filter((e) => e.name === 'MinorGC' || e.name === 'MajorGC' || e.name === 'V8.GCScavenger').reduce((sum, e) => sum + e.dur, 0) /
  1000 /
  traceFrames
).toFixed(2);
const layouts = named('Layout');
// A layout from the page's root visits every layout object; one from the
// roots of contained readouts only their few.
const visited = layouts.reduce((sum, e) => sum + (e.args?.beginData?.dirtyObjects ?? 0), 0) / Math.max(1, layouts.length);
const fromRoot = layouts.filter((e) => e.args?.beginData?.partialLayout === false).length;
console.log(
  `main thread per frame (${traceFrames} frames traced): busy ${msPerFrame('RunTask')} ms; script ${msPerFrame('FireAnimationFrame')}, ` +
    `style ${msPerFrame('UpdateLayoutTree')}, layout ${msPerFrame('Layout')} (${(layouts.length / traceFrames).toFixed(2)} per frame, ` +
    `${visited.toFixed(0)} objects dirty, ${fromRoot} of ${layouts.length} from the page's root), paint ${msPerFrame('Paint')}, ` +
    `compositing update ${msPerFrame('PaintArtifactCompositor::Update')} (${result.canvases} canvases, each a layer), garbage collection ${gcPerFrame}, ` +
    `commit and canvas raster ${msPerFrame('LayerTreeHost::DoUpdateLayers')} ms`,
);

await chromium.close();
await server.close();
