// Start-up, bridge and window-cost benchmarks of the program in its window,
// under Xvfb (source scripts/desktop-services and scripts/jack-server first).
// It measures, and asserts nothing:
//   - start-up, from the process's start (the launcher notes the wall clock
//     just before it becomes the program): when the page's navigation began
//     (its performance.timeOrigin), when the bridge first answered a call
//     (a live_values sent by the benchmark itself as soon as the page has its
//     bridge) and when the page's own first live_values poll was answered,
//     which is the start-up a user waits for. The page's calls are seen
//     through a wrapper around the message handler's postMessage that the
//     benchmark puts in as soon as it reaches the page; a start where it came
//     only after the page had mounted is counted apart. Twice 7 starts: each
//     in a new home (a user's very first start: no shader or web caches yet)
//     and all in one home (every later start). The program runs under
//     WebKitWebDriver (--automation), whose session adds its own work to
//     every start. Beside them, the floor of the navigation's start in this
//     WebKitGTK: MiniBrowser on a blank page (the time read from its title
//     with xdotool), and when that page's first animation frame ran, which
//     is as early as any page here can make its first live_values poll (one
//     series in new homes, one in a shared home, like the program's). After
//     each series, the median of each phase of the
//     page's own timeline, in ms from its navigation's start: the document's
//     navigation timing, the page's marks (lumerand:script when its modules
//     have run, lumerand:mount and lumerand:mounted around the root view's
//     mount, the drawing passes), its first paint, and when each command was
//     first sent and answered (as the probe's wrapper saw it: a start where
//     the probe came late misses the earliest calls);
//   - the live_values round trip from the page through the bridge, p95 over
//     500 calls (WebKit's performance.now() counts whole milliseconds);
//   - what the window costs as a user pays for it: the CPU of the whole
//     program (its process and its WebKit processes, from /proc/<pid>/stat)
//     with the window open on the default patch, polling and drawing, over
//     10 s, beside WebKitGTK's own MiniBrowser showing one 640x300 canvas with
//     four 400-point traces redrawn every frame (the floor any animated page
//     costs in this WebKit), both with compositing and without
//     (WEBKIT_DISABLE_COMPOSITING_MODE=1); MiniBrowser once as it comes and
//     once with the WebKit settings the program makes (its compositor's,
//     and without a GPU its canvases drawn and its layers painted on the
//     processor). MiniBrowser runs as the program does, under the driver,
//     with its web view resized to the program's (a compositor's every frame
//     covers the whole view). Beside each figure the
//     frames a second the page drew, and the CPU per frame drawn: a page that
//     cannot keep up draws fewer frames, and then its CPU understates what
//     each frame costs (the program draws only when its data moved). Software
//     rendering under Xvfb makes every absolute figure large; the ratio is the
//     figure to follow.
// Usage: node app/bench/desktop/startup-bench.mjs [--brief] [--starts=N] [--env=KEY=VALUE ...]
//        [--no-floor] [--startup-only | --window-only]
// (--no-floor leaves out MiniBrowser's navigation floor, for A/B runs.)
// The program is LUMERAND_PROGRAM, by default the release build; MiniBrowser
// is LUMERAND_MINIBROWSER, by default Debian's.
import { execFile, spawn } from "node:child_process";
import { existsSync, readdirSync } from "node:fs";
import { readFile, readdir, writeFile } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { setTimeout as sleep } from "node:timers/promises";

import { makeTempHome } from "../../tests/desktop/host.mjs";
import { jackEnv, requireJack } from "../../tests/desktop/program.mjs";
import { startProgram } from "../../tests/desktop/webdriver.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
const binary = process.env.LUMERAND_PROGRAM ?? join(root, "build/release/app/vantorell_lumerand");
const brief = process.argv.includes("--brief");
const startupOnly = process.argv.includes("--startup-only");
const windowOnly = process.argv.includes("--window-only");
const startsArgument = process.argv.find((arg) => arg.startsWith("--starts="));
// --env=KEY=VALUE (repeatable): set in the program's environment for the
// starts, to compare a setting's effect on start-up.
const startEnv = Object.fromEntries(
  process.argv
    .filter((arg) => arg.startsWith("--env="))
    .map((arg) => {
      const [key, ...value] = arg.slice("--env=".length).split("=");
      return [key, value.join("=")];
    }),
);
const starts = startsArgument ? Number(startsArgument.slice("--starts=".length)) : brief ? 1 : 7;
const calls = brief ? 50 : 500;
const loadSeconds = brief ? 1 : 10;
const miniBrowser =
  process.env.LUMERAND_MINIBROWSER ?? "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";

// Clock ticks per second of /proc/<pid>/stat (USER_HZ, 100 on Linux).
const TICKS = 100;

async function cpuTicks(pid) {
  const stat = await readFile(`/proc/${pid}/stat`, "utf8");
  // The fields after the command name, which is in parentheses and may hold blanks.
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return { ticks: Number(fields[11]) + Number(fields[12]), parent: Number(fields[1]) };
}

// The program and every process descending from it (WebKit's web and network processes).
async function family(pid) {
  const all = [];
  for (const name of await readdir("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      all.push({ pid: Number(name), ...(await cpuTicks(name)) });
    } catch {
      // ended meanwhile
    }
  }
  const members = new Set([pid]);
  for (let grown = true; grown; ) {
    grown = false;
    for (const p of all) {
      if (!members.has(p.pid) && members.has(p.parent)) {
        members.add(p.pid);
        grown = true;
      }
    }
  }
  return [...members];
}

async function sumTicks(pids) {
  let sum = 0;
  for (const pid of pids) sum += await cpuTicks(pid).then((s) => s.ticks, () => 0);
  return sum;
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

const fmt = (ms) => `${ms.toFixed(3)} ms`;

// The page's own timeline, in ms from the navigation's start: the document's
// navigation timing, each file's fetch (when it was asked for and when it
// had arrived), the page's performance marks (lumerand:*), its first paint
// and each command's first call (sent, answered) as the probe saw it.
const pagePhasesSource = `function pagePhases(calls) {
  const phases = {};
  const nav = performance.getEntriesByType("navigation")[0] ?? performance.timing;
  const base = nav === performance.timing ? performance.timing.navigationStart : 0;
  for (const key of ["responseEnd", "domInteractive", "domContentLoadedEventEnd", "loadEventEnd"]) {
    if (nav[key] > 0) phases["document " + key] = nav[key] - base;
  }
  for (const entry of performance.getEntriesByType("resource")) {
    const file = entry.name.replace(/^.*\\/assets\\//, "").replace(/-[\\w-]{8}\\./, ".");
    phases["fetch " + file] = [entry.startTime, entry.responseEnd];
  }
  for (const entry of performance.getEntriesByType("mark")) {
    if (entry.name.startsWith("lumerand:") && !(entry.name in phases)) phases["mark " + entry.name] = entry.startTime;
  }
  for (const entry of performance.getEntriesByType("paint")) phases["paint " + entry.name] = entry.startTime;
  for (const [name, times] of Object.entries(calls ?? {})) phases["call " + name] = times;
  return phases;
}`;

// The probe the benchmark runs in the page until the page's first poll is
// answered: null while the page has no bridge yet; then it wraps the message
// handler's postMessage (once) to note when the page's first live_values poll
// is answered, asks for live values itself (once) and answers with the
// wall-clock times it has and whether it came before the page mounted.
const probe = `const done = arguments[arguments.length - 1];
  ${pagePhasesSource}
  const shell = window.__LUMERAND_SHELL__;
  if (!shell || location.protocol !== "lumerand:") { done(null); return; }
  const channel = window.webkit.messageHandlers.lumerand;
  let seen = window.__startupBench;
  if (!seen) {
    // In time when the page has not mounted yet: it sends its first
    // commands while it mounts, in one task.
    seen = window.__startupBench = { poll: null, ownAnswer: null, inTime: !document.getElementById("app")?.childElementCount };
    const handler = Object.getPrototypeOf(channel);
    const post = handler.postMessage;
    // Each command's first call: when it was sent and answered (page time).
    seen.calls = {};
    handler.postMessage = function (message) {
      const sentAt = performance.now();
      const sent = post.apply(this, arguments);
      if (message && !message.bench && typeof message.cmd === "string" && !seen.calls[message.cmd]) {
        const call = (seen.calls[message.cmd] = [sentAt, null]);
        sent.then(() => (call[1] = performance.now()), () => {});
      }
      if (message && message.cmd === "live_values" && !message.bench && seen.poll === null) {
        seen.poll = "sent";
        sent.then(() => (seen.poll = Date.now()), () => (seen.poll = "failed"));
      }
      return sent;
    };
  }
  const answered = () => done([performance.timeOrigin, seen.ownAnswer, typeof seen.poll === "number" ? seen.poll : null, seen.inTime, pagePhases(seen.calls)]);
  if (seen.ownAnswer !== null) { answered(); return; }
  // The benchmark's own call, marked so that the wrapper leaves it out.
  channel.postMessage({ cmd: "live_values", args: "{}", bench: true })
    .then(() => { seen.ownAnswer = Date.now(); answered(); }, () => done(null));`;

// One start in `home` (a new one when none is given), timed from the
// launcher's note of the process's start.
async function startOnce(env = {}, home = null) {
  const own = home === null;
  home ??= await makeTempHome();
  const launcher = await home.launcher(binary, { ...jackEnv(), ...env });
  // The session's scripts run while the page loads, so that the probe gets
  // in before the page mounts.
  const session = await startProgram({ binary: launcher.path, waitForPage: false, pageLoadStrategy: "none" });
  let times = null;
  let inTime = null;
  const end = Date.now() + 30000;
  for (;;) {
    const found = await session.executeAsync(probe).catch(() => null);
    if (found !== null) {
      inTime = found[3];
      if (found[2] !== null) {
        times = found;
        break;
      }
    }
    if (Date.now() > end) throw new Error("the page never answered live_values");
    await sleep(found === null ? 2 : 10);
  }
  const started = await launcher.startedAt();
  const [navigation, bridge, poll, , phases] = times;
  return {
    phases,
    home,
    ownHome: own,
    launcher,
    session,
    inTime,
    startup: poll - started,
    bridge: bridge - started,
    navigation: navigation - started,
  };
}

// Ends a start: the session (which ends the program), then its home when it
// was its own.
async function endStart(run) {
  await run.session.delete().catch(() => {});
  await sleep(300); // let the program and its helpers end before their home goes
  if (run.ownHome) await run.home.remove();
}

const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1];

// The floor of start-up in this WebKitGTK: MiniBrowser (no automation)
// started on a blank page that puts its performance.timeOrigin in its title
// and then, in its first animation frame, the wall clock of that frame; the
// title is read from the window's name. Each start in a new home, or all in
// one home when `sharedHome`; timed from just before the spawn. Gives the
// navigation's start and the first frame of each start, in ms.
async function miniBrowserFloor(sharedHome) {
  const page = join(process.env.TMPDIR ?? "/tmp", `lumerand-blank-${process.pid}.html`);
  await writeFile(
    page,
    `<!doctype html><title>loading</title><script>const nav = "T" + Math.round(performance.timeOrigin);` +
      `document.title = nav; requestAnimationFrame(() => { document.title = nav + "F" + Date.now(); });</script>`,
  );
  const run = promisify(execFile);
  const navigation = [];
  const frame = [];
  const shared = sharedHome ? await makeTempHome() : null;
  for (let i = 0; i < starts; i++) {
    const home = shared ?? (await makeTempHome());
    const started = Date.now();
    const child = spawn(miniBrowser, [`file://${page}`], {
      env: { ...process.env, ...home.env },
      stdio: ["ignore", "ignore", "ignore"],
    });
    try {
      for (const end = Date.now() + 30000; Date.now() < end; ) {
        const name = await run("xdotool", ["search", "--name", "^T[0-9]+F[0-9]+$", "getwindowname"]).then(
          ({ stdout }) => stdout.trim().split("\n")[0],
          () => "",
        );
        const times = /^T([0-9]+)F([0-9]+)$/.exec(name);
        if (times) {
          navigation.push(Number(times[1]) - started);
          frame.push(Number(times[2]) - started);
          break;
        }
        await sleep(20);
      }
    } finally {
      const ended = new Promise((done) => child.once("exit", done));
      child.kill("SIGTERM");
      await Promise.race([ended, sleep(3000)]);
      await sleep(300);
      if (!shared) await home.remove();
    }
  }
  if (shared) await shared.remove();
  return { navigation, frame };
}

async function printFloor(label, sharedHome) {
  const floor = await miniBrowserFloor(sharedHome).catch((error) => `not measured (${error.message})`);
  if (typeof floor === "string" || !floor.navigation.length) {
    console.log(`floor, ${label}: ${typeof floor === "string" ? floor : "MiniBrowser's page never named its window"}`);
    return;
  }
  const { navigation, frame } = floor;
  console.log(
    `floor, ${label}: MiniBrowser on a blank page began its navigation after a median ${median(navigation)} ms ` +
      `(best ${Math.min(...navigation)}) and ran its first animation frame after a median ${median(frame)} ms ` +
      `(best ${Math.min(...frame)}), over ${navigation.length} starts`,
  );
}

// `starts` starts, each in a new home or all in one; keeps the last one
// running when `keepLast`.
async function startSeries(label, sharedHome, keepLast) {
  const home = sharedHome ? await makeTempHome() : null;
  const runs = [];
  let kept = null;
  for (let i = 0; i < starts; i++) {
    const run = await startOnce(startEnv, home);
    runs.push(run);
    if (keepLast && i === starts - 1) kept = run;
    else await endStart(run);
  }
  const late = runs.filter((run) => !run.inTime).length;
  const list = (key) => runs.map((run) => Math.round(run[key]));
  const startups = list("startup");
  console.log(
    `start-up, ${label}: the page's first live_values answered after a median ${median(startups)} ms ` +
      `(best ${Math.min(...startups)}, worst ${Math.max(...startups)}, over ${starts} starts; target 1500 ms); ` +
      `navigation began after a median ${median(list("navigation"))} ms (target 300 ms); ` +
      `the bridge first answered after a median ${median(list("bridge"))} ms` +
      (late ? `; in ${late} start(s) the benchmark reached the page only after it had mounted, and may have timed its second poll` : ""),
  );
  printPhases(runs);
  return { kept, home };
}

// The median of each phase of the page's timeline over `runs`, in order of
// time: ms from the navigation's start (a span as its start and end).
function printPhases(runs) {
  const keys = new Set(runs.flatMap((run) => Object.keys(run.phases ?? {})));
  const rows = [];
  for (const key of keys) {
    const values = runs.map((run) => run.phases?.[key]).filter((value) => value !== undefined && value !== null);
    if (!values.length) continue;
    const span = Array.isArray(values[0]);
    const first = median(values.map((value) => (span ? value[0] : value)));
    const second = span ? median(values.map((value) => value[1]).filter((value) => value !== null)) : null;
    rows.push({ key, first, second, count: values.length });
  }
  rows.sort((a, b) => a.first - b.first);
  for (const { key, first, second, count } of rows) {
    const when = second === null ? `${first.toFixed(0)}` : `${first.toFixed(0)} -> ${second?.toFixed(0)}`;
    console.log(`  ${key.padEnd(44)} ${when.padStart(14)} ms${count < runs.length ? ` (in ${count} of ${runs.length})` : ""}`);
  }
}

async function main() {
  requireJack();
  console.log(`program: ${binary}`);

  if (!windowOnly) await startSeriesAndRoundTrips();
  if (!startupOnly) await windowCost();
}

async function startSeriesAndRoundTrips() {
  const floor = existsSync(miniBrowser) && !process.argv.includes("--no-floor");
  if (floor) await printFloor("each in a new home", false);
  await startSeries("each in a new home", false, false);
  if (floor) await printFloor("all in one home", true);
  const { kept, home: sharedHome } = await startSeries("all in one home", true, true);
  const { session } = kept;
  try {
    if (startupOnly) return;
    const times = await session.executeAsync(
      `const done = arguments[arguments.length - 1];
       const shell = window.__LUMERAND_SHELL__;
       (async () => {
         for (let i = 0; i < 50; i++) await shell.invoke("live_values");
         const times = [];
         for (let i = 0; i < ${calls}; i++) {
           const t0 = performance.now();
           await shell.invoke("live_values");
           times.push(performance.now() - t0);
         }
         return times;
       })().then(done, (e) => done(String(e)));`,
    );
    if (!Array.isArray(times)) throw new Error(`round trips failed: ${times}`);
    times.sort((a, b) => a - b);
    console.log(
      `live_values round trip over ${calls} calls: p50 ${fmt(percentile(times, 50))}, ` +
        `p95 ${fmt(percentile(times, 95))}, max ${fmt(times[times.length - 1])} (target p95 2 ms)`,
    );

  } finally {
    await endStart(kept);
    await sharedHome.remove();
  }
}

// Milliseconds of CPU (all processes) per frame the page drew: 1 % of a core
// is 10 ms a second.
const perFrame = (cost) => (cost.all * 10) / Math.max(cost.frames, 0.1);

async function windowCost() {
  for (const compositing of [true, false]) {
    const env = compositing ? {} : { WEBKIT_DISABLE_COMPOSITING_MODE: "1" };
    const program = await programCost(env);
    const mode = compositing ? "with compositing" : "without compositing";
    console.log(
      `window open and drawing, ${mode}, over ${loadSeconds} s: program ${program.all.toFixed(1)} % of a core ` +
        `(its process ${program.own.toFixed(1)} %, ${program.helpers} WebKit processes; ` +
        `${program.frames.toFixed(1)} frames/s at ${program.view.width}x${program.view.height})`,
    );
    if (!existsSync(miniBrowser)) {
      console.log(`  no MiniBrowser at ${miniBrowser}`);
      continue;
    }
    // MiniBrowser as WebKit comes, and with the WebKit settings the
    // program's shell makes (a fair floor for what those settings save).
    for (const [label, args, settings] of [
      ["as it comes", [], {}],
      ["with the program's WebKit settings", [`--features=${programFeatures}`], programEnv],
    ]) {
      const floor = await miniBrowserCost({ ...env, ...settings }, program.view, args);
      console.log(
        `  MiniBrowser ${label}, one animated canvas: ${floor.all.toFixed(1)} % (${floor.frames.toFixed(1)} frames/s at ` +
          `${floor.view.width}x${floor.view.height}): ratio ${(program.all / floor.all).toFixed(2)} (target 1.2); ` +
          `CPU per frame drawn ${perFrame(program).toFixed(0)} ms against ${perFrame(floor).toFixed(0)} ms, ` +
          `ratio ${(perFrame(program) / perFrame(floor)).toFixed(2)}`,
      );
    }
  }
}

// The WebKit features the program's shell sets (app/src/platform/shell_gtk.cpp):
// its compositor draws only the regions that changed, each apart; and on a
// machine without a GPU device (app/src/platform/render_device.cpp), whose
// OpenGL is Mesa's software rasteriser, its canvases are drawn and its layers
// painted on the processor (the program sets the latter in its environment).
const softwareSwitch = ["1", "true", "yes", "y"].includes((process.env.LIBGL_ALWAYS_SOFTWARE ?? "").toLowerCase());
const renderNode = existsSync("/dev/dri") && readdirSync("/dev/dri").some((name) => name.startsWith("renderD"));
const nvidia = readdirSync("/dev").some((name) => /^nvidia[0-9]$/.test(name));
const noGpu = softwareSwitch || !(renderNode || nvidia);
const programFeatures =
  "+UseDamagingInformationForCompositing,-UnifyDamagedRegions" + (noGpu ? ",-CanvasUsesAcceleratedDrawing" : "");
const programEnv = noGpu && process.env.WEBKIT_SKIA_ENABLE_CPU_RENDERING === undefined ? { WEBKIT_SKIA_ENABLE_CPU_RENDERING: "1" } : {};

// A page of one 640x300 canvas with four 400-point traces redrawn every
// frame; it counts its frames in window.__frames.
const oneCanvasPage = `<!doctype html><meta charset="utf-8"><body style="margin:0;background:#16181c">
<canvas id="c" width="640" height="300" style="width:640px;height:300px"></canvas>
<script>
const ctx = document.getElementById("c").getContext("2d");
const colours = ["#4fd1c5", "#7f9cf5", "#b794f4", "#f687b3"];
window.__frames = 0;
function frame(now) {
  window.__frames++;
  ctx.clearRect(0, 0, 640, 300);
  for (let t = 0; t < 4; t++) {
    ctx.strokeStyle = colours[t];
    ctx.lineWidth = t === 0 ? 2 : 1.1;
    ctx.beginPath();
    for (let i = 0; i < 400; i++) {
      const y = 150 + 120 * Math.sin(now / (300 + 90 * t) + i / (20 + 7 * t));
      if (i === 0) ctx.moveTo(0, y); else ctx.lineTo((i / 399) * 640, y);
    }
    ctx.stroke();
  }
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
</script>`;

// The program's page counts its drawing passes (the draw loop's
// "lumerand:draw" measures) in window.__frames.
const countDrawingPasses = `window.__frames = 0;
  new PerformanceObserver((list) => { window.__frames += list.getEntriesByName("lumerand:draw").length; })
    .observe({ entryTypes: ["measure"] });`;

const viewSize = async (session) => {
  const [width, height] = await session.execute("return [innerWidth, innerHeight];");
  return { width, height };
};

// The CPU, in % of a core, of process `pid` and every process it started,
// over loadSeconds, with the frames a second that the page in `session`
// counted meanwhile.
async function cpuOver(pid, session) {
  const members = await family(pid);
  const framesBefore = await session.execute("return window.__frames;");
  const before = { own: await sumTicks([pid]), all: await sumTicks(members), at: process.hrtime.bigint() };
  await sleep(loadSeconds * 1000);
  const after = { own: await sumTicks([pid]), all: await sumTicks(members), at: process.hrtime.bigint() };
  const framesAfter = await session.execute("return window.__frames;");
  const seconds = Number(after.at - before.at) / 1e9;
  const percent = (ticks) => (ticks / TICKS / seconds) * 100;
  return {
    own: percent(after.own - before.own),
    all: percent(after.all - before.all),
    helpers: members.length - 1,
    frames: (framesAfter - framesBefore) / seconds,
    view: await viewSize(session),
  };
}

// The program with its page live (it has answered live_values), left alone
// for 2 s to settle, then measured while it polls and draws on its own.
async function programCost(env) {
  const { home, launcher, session } = await startOnce(env);
  try {
    await session.execute(countDrawingPasses);
    await sleep(2000);
    return await cpuOver(await launcher.pid(), session);
  } finally {
    await session.delete().catch(() => {});
    await sleep(300);
    await home.remove();
  }
}

// MiniBrowser on the one-canvas page, started under the driver like the
// program, its web view made `view` (the program's) in size, measured once
// it has had 5 s to start.
async function miniBrowserCost(env, view, args = []) {
  const home = await makeTempHome();
  const launcher = await home.launcher(miniBrowser, env, args);
  const session = await startProgram({ binary: launcher.path, waitForPage: false });
  try {
    // The window holds a tool bar besides the view: grow the window by what
    // the view lacks.
    for (let i = 0; i < 2; i++) {
      const rect = await session.windowRect();
      const now = await viewSize(session);
      if (now.width === view.width && now.height === view.height) break;
      await session.setWindowRect({
        width: rect.width + view.width - now.width,
        height: rect.height + view.height - now.height,
      });
    }
    await session.execute("document.open(); document.write(arguments[0]); document.close();", [oneCanvasPage]);
    await sleep(brief ? 2000 : 5000);
    return await cpuOver(await launcher.pid(), session);
  } finally {
    await session.delete().catch(() => {});
    await sleep(300);
    await home.remove();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
