// The program's window and what its shell refuses: the configured size and
// minimum, the window's class that the desktop entry names, built-in calls outside the grants, and the opener, which hands only
// addresses of the two configured sites to xdg-open (a recording one, first on
// the program's PATH).
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFile } from "node:fs/promises";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { setTimeout as sleep } from "node:timers/promises";

import { pixelColour } from "./host.mjs";
import { requireJack, startLumerand } from "./program.mjs";

// A tool of the X server's with a time limit (xdotool's --sync waits for ever otherwise).
const run = (tool, args) => promisify(execFile)(tool, args, { timeout: 30000 });

describe("the program's window and its refusals", () => {
  let program, invoke;
  before(async () => {
    requireJack();
    program = await startLumerand();
    invoke = program.invoke;
  });
  after(async () => {
    await program?.stop();
  });

  test("the window opens at 1280 by 800 and cannot be made smaller than 900 by 560", async () => {
    const { session } = program;
    assert.deepEqual(await session.execute("return [innerWidth, innerHeight];"), [1280, 800]);
    await session.setWindowRect({ width: 400, height: 300 });
    assert.deepEqual(await session.execute("return [innerWidth, innerHeight];"), [900, 560]);
    await session.setWindowRect({ width: 1280, height: 800 });
    assert.deepEqual(await session.execute("return [innerWidth, innerHeight];"), [1280, 800]);
  });

  // Docks tie a window to its launcher by the desktop entry's StartupWMClass,
  // which must be the window's class however the program was started (here
  // by its executable's own name, vantorell_lumerand).
  test("the window's class is the desktop entry's StartupWMClass", async () => {
    const entry = await readFile(new URL("../../../ui/icons/lumerand.desktop", import.meta.url), "utf8");
    const wmClass = entry.match(/^StartupWMClass=(.*)$/m)?.[1];
    assert.equal(wmClass, "vantorell-lumerand");
    const pid = String(await program.launcher.pid());
    const found = await run("xdotool", ["search", "--sync", "--onlyvisible", "--pid", pid]);
    const windows = found.stdout.trim().split("\n").filter(Boolean);
    assert.equal(windows.length, 1, `the program's visible windows: ${windows.join(", ")}`);
    const { stdout } = await run("xprop", ["-id", windows[0], "WM_CLASS"]);
    // WM_CLASS(STRING) = "instance", "Class"
    assert.equal(stdout.match(/= "([^"]*)"/)?.[1], wmClass, stdout);
  });

  // WebKitGTK draws choices and number fields with the desktop's toolkit
  // unless the page draws them itself: a grey fill in a choice, spin arrows
  // against the tempo's digits. Inside their borders both must show the
  // page's own field colours, as in a browser, in a dark and a light scheme.
  test("choices and number fields show the scheme's own colours, not the toolkit's", async () => {
    const { session } = program;
    for (const theme of ["midnight", "daylight"]) {
      const probes = await session.execute(
        `document.documentElement.setAttribute("data-theme", arguments[0]);
         document.activeElement?.blur();
         const at = (selector, x, y) => {
           const element = document.querySelector(selector);
           const box = element.getBoundingClientRect();
           const [r, g, b] = getComputedStyle(element).backgroundColor.match(/\\d+/g).map(Number);
           const hex = "#" + [r, g, b].map((v) => v.toString(16).padStart(2, "0")).join("");
           return { selector, x: Math.round(box.left + x(box)), y: Math.round(box.top + y(box)), expected: hex };
         };
         return [
           at('select[aria-label="MIDI output"]', () => 4, (b) => 4),
           at('select[aria-label="MIDI output"]', (b) => b.width / 2, (b) => b.height - 4),
           at('input[aria-label="Tempo (BPM)"]', (b) => b.width - 4, (b) => b.height / 2),
           at('input[aria-label="Tempo (BPM)"]', (b) => b.width - 8, (b) => 5),
         ];`,
        [theme],
      );
      // The window shows the new scheme once it has painted it again, which
      // on a busy machine can take a few frames.
      let png = await session.screenshot();
      for (let end = Date.now() + 3000; Date.now() < end; png = await session.screenshot()) {
        if (probes.every(({ x, y, expected }) => pixelColour(png, x, y) === expected)) break;
        await sleep(100);
      }
      for (const { selector, x, y, expected } of probes) {
        assert.equal(pixelColour(png, x, y), expected, `${theme}: ${selector} at ${x},${y}`);
      }
    }
  });

  // At the minimum window the bottom bar's controls and the scope legend's
  // entries stand whole and apart in WebKitGTK too (its flex layout once drew
  // Tap over "Clock from" and cut the legend's last value).
  test("the bottom bar and the scope legend stand whole and apart at 900 by 560", async () => {
    const { session } = program;
    await session.setWindowRect({ width: 900, height: 560 });
    try {
      const faults = await session.execute(`
        const boxes = [...document.querySelectorAll("footer.bottom :is(button, select, input, .caption, .unit, .faint)")]
          .map((e) => [e, e.getBoundingClientRect()]);
        const faults = [];
        for (const [a, ra] of boxes) {
          for (const [b, rb] of boxes) {
            if (a === b || a.contains(b) || b.contains(a) || ra.left > rb.left) continue;
            const x = Math.min(ra.right, rb.right) - Math.max(ra.left, rb.left);
            const y = Math.min(ra.bottom, rb.bottom) - Math.max(ra.top, rb.top);
            if (x > -2 && y > 0.5) faults.push(a.textContent.trim() + " / " + b.textContent.trim());
          }
        }
        const panel = document.querySelector(".scope-panel").getBoundingClientRect();
        for (const li of document.querySelectorAll(".scope-panel .legend li")) {
          if (li.getBoundingClientRect().right > panel.right) faults.push("legend " + li.textContent.trim());
        }
        return faults;`);
      assert.deepEqual(faults, []);
    } finally {
      await session.setWindowRect({ width: 1280, height: 800 });
    }
  });

  test("built-in calls answer when granted and are refused by the grants otherwise", async () => {
    const rows = [
      ["plugin:app|version", {}, { ok: "1.1.1" }],
      ["plugin:app|name", {}, { ok: "Vantorell Lumerand" }],
      ["plugin:app|identifier", {}, { ok: "com.vantorell.lumerand" }],
      ["plugin:fs|read_file", { path: "/etc/passwd" }, { err: "Command plugin:fs|read_file not allowed by ACL" }],
      ["plugin:window|close", { label: "main" }, { err: "Command plugin:window|close not allowed by ACL" }],
      ["plugin:window|set_size", { label: "main" }, { err: "Command plugin:window|set_size not allowed by ACL" }],
      ["plugin:shell|execute", { program: "sh" }, { err: "Command plugin:shell|execute not allowed by ACL" }],
      ["plugin:updater|check", {}, { err: "Command plugin:updater|check not allowed by ACL" }],
    ];
    for (const [name, args, expected] of rows) assert.deepEqual(await invoke(name, args), expected, name);
  });

  test("the opener refuses every address outside the two sites; an allowed one reaches xdg-open", async () => {
    const refused = [
      "https://elsewhere.example/",
      "https://vantorell.example.evil.test/",
      "https://vantorell.example@evil.test/",
      "https://user@lumerand.vantorell.example/",
      "https://lumerand.vantorell.example:8443/",
      "http://lumerand.vantorell.example/",
      "http://vantorell.example/",
      "file:///etc/passwd",
    ];
    for (const url of refused) {
      assert.deepEqual(await invoke("plugin:opener|open_url", { url }), { err: `Not allowed to open url ${url}` }, url);
    }
    await sleep(300); // room for a wrong call to reach xdg-open
    assert.deepEqual(await program.home.openerCalls(), []);

    assert.deepEqual(await invoke("plugin:opener|open_url", { url: "https://vantorell.example/about" }), { ok: null });
    // The page's own Help item opens the product site's help through the opener too.
    await program.session.click(await program.session.findElement('[aria-label="Help and about"]'));
    await program.session.click(await program.session.findElement('[role="menuitem"][title="Vantorell Lumerand help"]'));
    // Each address goes to an xdg-open of its own, and the two may write
    // down their calls in either order.
    const calls = await program.home.waitForOpenerCalls(2);
    assert.deepEqual(calls.map(String).sort(), ["https://lumerand.vantorell.example/help", "https://vantorell.example/about"]);
    assert.equal(await program.session.url(), "lumerand://app/index.html");
  });
});
