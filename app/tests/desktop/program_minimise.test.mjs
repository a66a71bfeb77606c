// The program's window minimised by a real window manager (openbox on the
// tests' X server, driven with xdotool as a user's desktop would): while it is
// minimised the page makes no live_values call and draws nothing on its
// canvases; restored, it polls again in its first animation frames.
//
// The page's calls are counted where they leave it: the message handler's
// postMessage, through which the bridge sends every command, is wrapped in
// the page; so are the drawing calls of the canvases' 2D contexts.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { setTimeout as sleep } from "node:timers/promises";

import { makeTempHome } from "./host.mjs";
import { requireJack, startLumerand } from "./program.mjs";

// xdotool with a time limit: its --sync waits would otherwise wait for ever
// on a window that never comes or never shows again.
const xdotool = (...args) => promisify(execFile)("xdotool", args, { timeout: 30000 });

// Starts openbox on the tests' display with a home of its own and resolves
// once it manages windows (it runs its start-up command only then).
async function startWindowManager() {
  const home = await makeTempHome();
  const ready = join(home.home, "window-manager-ready");
  const child = spawn("openbox", ["--sm-disable", "--startup", `touch ${ready}`], {
    env: { ...process.env, ...home.env },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let errors = "";
  child.stderr.on("data", (chunk) => (errors += chunk));
  child.on("error", (error) => (errors += `${error.message} (scripts/setup installs openbox)`));
  const exited = new Promise((done) => child.once("exit", done));
  const end = Date.now() + 30000;
  while (!existsSync(ready)) {
    if (child.exitCode !== null) throw new Error(`openbox ended before it managed windows: ${errors}`);
    if (Date.now() > end) throw new Error(`openbox did not start: ${errors}`);
    await sleep(50);
  }
  return {
    async stop() {
      child.kill("SIGTERM");
      await Promise.race([exited, sleep(5000)]);
      await home.remove();
    },
  };
}

// The program's one visible top-level window, as the window manager knows it.
async function windowOf(pid) {
  const { stdout } = await xdotool("search", "--sync", "--onlyvisible", "--pid", String(pid));
  const ids = stdout.trim().split("\n").filter(Boolean);
  assert.equal(ids.length, 1, `the program's visible windows: ${ids.join(", ")}`);
  return ids[0];
}

// Counts, in the page, the live_values calls it sends, the drawing calls on
// its canvases and the animation frames after each visibility change, and
// notes what each counter stood at when the page became hidden or visible.
const COUNTERS = `
  const handler = Object.getPrototypeOf(window.webkit.messageHandlers.lumerand);
  const post = handler.postMessage;
  const seen = { polls: 0, draws: 0, changes: [] };
  handler.postMessage = function (message) {
    if (message && message.cmd === "live_values") seen.polls++;
    return post.apply(this, arguments);
  };
  const context = CanvasRenderingContext2D.prototype;
  for (const name of ["clearRect", "fillRect", "strokeRect", "fill", "stroke", "drawImage", "putImageData", "fillText"]) {
    const draw = context[name];
    context[name] = function () {
      seen.draws++;
      return draw.apply(this, arguments);
    };
  }
  // Listened to after the page's own listener, which was added at its start.
  document.addEventListener("visibilitychange", () => {
    const change = { state: document.visibilityState, polls: seen.polls, draws: seen.draws, pollFrame: null };
    seen.changes.push(change);
    // The animation frame by whose end the page had polled again: 0 when
    // the poll went out in the page's own listener, 1 in the first frame.
    let frame = 0;
    const note = () => {
      if (change.pollFrame === null && seen.polls > change.polls) change.pollFrame = frame;
      if (change.pollFrame === null && frame < 60) {
        frame++;
        requestAnimationFrame(note);
      }
    };
    note();
  });
  window.__minimiseTest = seen;
  return true;`;

describe("the program's window minimised by the window manager", () => {
  let manager, program, window;
  const seen = () => program.session.execute("return window.__minimiseTest;");
  const waitFor = (script, what) => program.session.waitFor(script, { timeoutMs: 30000, what });

  before(async () => {
    requireJack();
    manager = await startWindowManager();
    program = await startLumerand();
    window = await windowOf(await program.launcher.pid());
    assert.equal(await program.session.execute(COUNTERS), true);
  });
  after(async () => {
    await program?.stop();
    await manager?.stop();
  });

  test("no poll and no drawing while minimised, polling again at once when restored", async () => {
    // Polling and drawing before: the counters see the page's work.
    await waitFor("const s = window.__minimiseTest; return s.polls >= 5 && s.draws >= 5;", "the page to poll and draw");

    await xdotool("windowminimize", window);
    await waitFor("return document.visibilityState === 'hidden';", "the minimised page to be hidden");
    // A poll already on its way when the page became hidden may still end;
    // from then on nothing may go out.
    await sleep(300);
    const hidden = await seen();
    await sleep(2000);
    const later = await seen();
    assert.equal(later.polls, hidden.polls, "live_values calls while the window was minimised");
    assert.equal(later.draws, hidden.draws, "canvas drawing calls while the window was minimised");

    await xdotool("windowactivate", "--sync", window);
    await waitFor("return document.visibilityState === 'visible';", "the restored page to be visible");
    await waitFor(
      "const s = window.__minimiseTest; return s.polls > s.changes.at(-1).polls && s.draws > s.changes.at(-1).draws;",
      "the restored page to poll and draw again",
    );
    const shown = (await seen()).changes.at(-1);
    assert.equal(shown.state, "visible");
    assert.ok(
      shown.pollFrame !== null && shown.pollFrame <= 1,
      `the first poll after the window was restored came in animation frame ${shown.pollFrame}, not at once`,
    );
  });
});
