// Start-up and bridge benchmarks of the program in its window, under Xvfb and
// WebKitWebDriver (source scripts/desktop-services and scripts/jack-server
// first). It measures, and asserts nothing:
//   - start-up: from the process's start to the first live_values answer in
//     the page (the WebDriver's connection to the window is included), and
//     when the page's navigation began;
//   - the live_values round trip from the page through the bridge, p95 over
//     500 calls (WebKit's performance.now() counts whole milliseconds);
//   - the whole program's CPU with the window open and idle (default patch,
//     nothing polling) over 10 s, from /proc/<pid>/stat, for the program's
//     process alone and with its WebKit helper processes.
// Usage: node app/bench/desktop/startup-bench.mjs [--brief]
// The program is LUMERAND_PROGRAM, by default the release build.
import { readFile, readdir } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { setTimeout as sleep } from "node:timers/promises";

import { makeTempHome } from "../../tests/desktop/host.mjs";
import { jackEnv, requireJack } from "../../tests/desktop/program.mjs";
import { startProgram } from "../../tests/desktop/webdriver.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
const binary = process.env.LUMERAND_PROGRAM ?? join(root, "build/release/app/vantorell_lumerand");
const brief = process.argv.includes("--brief");
const starts = brief ? 1 : 7;
const calls = brief ? 50 : 500;
const idleSeconds = brief ? 1 : 10;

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

async function startOnce() {
  const home = await makeTempHome();
  const launcher = await home.launcher(binary, jackEnv());
  const session = await startProgram({ binary: launcher.path, waitForPage: false });
  // As soon as the page has its bridge, ask it for live values; the page
  // notes the wall-clock time at which the answer came.
  const probe = `const done = arguments[arguments.length - 1];
    const shell = window.__LUMERAND_SHELL__;
    if (!shell || location.protocol !== "lumerand:") { done(null); return; }
    shell.invoke("live_values").then(() => done([performance.timeOrigin, Date.now()]), () => done(null));`;
  let answeredAt = null;
  const end = Date.now() + 30000;
  while (answeredAt === null) {
    answeredAt = await session.executeAsync(probe).catch(() => null);
    if (answeredAt === null) {
      if (Date.now() > end) throw new Error("the page never answered live_values");
      await sleep(2);
    }
  }
  const started = await launcher.startedAt();
  const [navigation, answer] = answeredAt;
  return { home, launcher, session, startup: answer - started, navigation: navigation - started };
}

async function main() {
  requireJack();
  console.log(`program: ${binary}`);

  const startups = [];
  const navigations = [];
  let kept;
  for (let i = 0; i < starts; i++) {
    const run = await startOnce();
    startups.push(run.startup);
    navigations.push(run.navigation);
    if (i === starts - 1) {
      kept = run;
    } else {
      await run.session.delete();
      await sleep(300); // let the program and its helpers end before their home goes
      await run.home.remove();
    }
  }
  const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1];
  console.log(
    `start-up to the first live_values answer: median ${median(startups)} ms, ` +
      `best ${Math.min(...startups)} ms, worst ${Math.max(...startups)} ms over ${starts} starts (target 1500 ms); ` +
      `the page's navigation began after a median ${Math.round(median(navigations))} ms`,
  );

  const { session, launcher, home } = kept;
  try {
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

    // Idle: let the page settle, then measure without touching it.
    await sleep(brief ? 200 : 2000);
    const pid = await launcher.pid();
    const members = await family(pid);
    const before = { own: await sumTicks([pid]), all: await sumTicks(members), at: process.hrtime.bigint() };
    await sleep(idleSeconds * 1000);
    const after = { own: await sumTicks([pid]), all: await sumTicks(members), at: process.hrtime.bigint() };
    const seconds = Number(after.at - before.at) / 1e9;
    const percent = (ticks) => ((ticks / TICKS / seconds) * 100).toFixed(2);
    console.log(
      `idle CPU over ${seconds.toFixed(1)} s: program process ${percent(after.own - before.own)} % of a core, ` +
        `with its ${members.length - 1} WebKit processes ${percent(after.all - before.all)} % (target 2 %)`,
    );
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
