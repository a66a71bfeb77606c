// The shell's window, page scheme and bridge, driven through WebKitWebDriver:
// the test host's page calls the bridge, and the answers, the window's size
// and the refused navigations are checked from outside.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { hostBinary, topLeftColour } from "./host.mjs";
import { startProgram } from "./webdriver.mjs";

const invoke = (cmd, args) =>
  args === undefined
    ? `window.__LUMERAND_SHELL__.invoke(${JSON.stringify(cmd)})`
    : `window.__LUMERAND_SHELL__.invoke(${JSON.stringify(cmd)}, ${args})`;

describe("the shell's window and bridge", () => {
  let session;
  before(async () => {
    session = await startProgram({ binary: hostBinary });
  });
  after(async () => {
    await session?.delete();
  });

  test("the page comes from lumerand://app and finds a frozen bridge labelled main", async () => {
    assert.equal(await session.url(), "lumerand://app/index.html");
    const bridge = await session.execute(`
      const shell = window.__LUMERAND_SHELL__;
      try { window.__LUMERAND_SHELL__ = {}; } catch (e) {}
      try { shell.invoke = null; } catch (e) {}
      return { invoke: typeof shell.invoke, listen: typeof shell.listen, label: shell.label,
               frozen: Object.isFrozen(shell), kept: window.__LUMERAND_SHELL__ === shell };`);
    assert.deepEqual(bridge, { invoke: "function", listen: "function", label: "main", frozen: true, kept: true });
  });

  test("the scheme serves module scripts, dynamic imports, fetch, WebAssembly, and 404 for a missing file", async () => {
    assert.deepEqual(await session.settle("window.pageChecks"), {
      ok: { module: 42, dynamicImport: "late", fetch: "fetched", missing: 404, wasm: 42 },
    });
  });

  test("where the page paints no background, the web view shows #0e1013, not white", async () => {
    assert.equal(topLeftColour(await session.screenshot()), "#0e1013");
  });

  test("the setup hook ran once, on the main thread, before the page", async () => {
    assert.deepEqual(await session.settle(invoke("setup_state")), { ok: { runs: 1, main_thread: true } });
  });

  test("the window opens at 1280 by 800 and cannot be made smaller than 900 by 560", async () => {
    assert.deepEqual(await session.execute("return [innerWidth, innerHeight];"), [1280, 800]);
    await session.setWindowRect({ width: 400, height: 300 });
    assert.deepEqual(await session.execute("return [innerWidth, innerHeight];"), [900, 560]);
    await session.setWindowRect({ width: 1100, height: 700 });
    assert.deepEqual(await session.execute("return [innerWidth, innerHeight];"), [1100, 700]);
  });

  test("calls answer with their result or their error text", async () => {
    const rows = [
      // the program's commands, through the command handler
      [invoke("echo", `{ a: [1, "two", { three: null }] }`), { ok: { a: [1, "two", { three: null }] } }],
      [invoke("echo"), { ok: {} }],
      [invoke("later", `{ n: 7 }`), { ok: { n: 7 } }],
      [invoke("fail"), { err: "it failed" }],
      [invoke("x"), { err: "Command x not found" }],
      // the shell's built-in calls, checked against the grants
      [invoke("plugin:fs|read_file", `{ path: "/etc/passwd" }`), { err: "Command plugin:fs|read_file not allowed by ACL" }],
      [invoke("plugin:window|close", `{ label: "main" }`), { err: "Command plugin:window|close not allowed by ACL" }],
      [invoke("plugin:window|title", `{ label: "main" }`), { err: "Command plugin:window|title not found" }],
      [invoke("plugin:app|version"), { ok: "0.0.1-test" }],
      [invoke("plugin:app|name"), { ok: "Shell Host" }],
      [invoke("plugin:app|identifier"), { ok: "org.lumerand.shellhost" }],
      [invoke("plugin:window|is_focused", `{ label: "main" }`), { ok: true }],
      [invoke("plugin:event|listen", `{ event: "lumerand://focus" }`), { ok: null }],
      [invoke("plugin:event|unlisten", `{ event: "lumerand://focus" }`), { ok: null }],
      [invoke("plugin:opener|open_url", `{ url: "https://elsewhere.example/" }`),
        { err: "Not allowed to open url https://elsewhere.example/" }],
    ];
    for (const [expression, expected] of rows) {
      assert.deepEqual(await session.settle(expression), expected, expression);
    }
  });

  test("names and texts are taken whole: a NUL ends none of them", async () => {
    const rows = [
      [invoke("echo\u0000x"), { err: "Command echo\u0000x not found" }],
      [invoke("echo\u0000"), { err: "Command echo\u0000 not found" }],
      [invoke("plugin:app|version\u0000x"), { err: "Command plugin:app|version\u0000x not allowed by ACL" }],
      [invoke("plugin:window|is_focused", `{ label: "main\\u0000x" }`),
        { err: "invalid args `label` for command `plugin:window|is_focused`: no window main\u0000x" }],
      [invoke("echo", `{ text: "a\\u0000b" }`), { ok: { text: "a\u0000b" } }],
    ];
    for (const [expression, expected] of rows) {
      assert.deepEqual(await session.settle(expression), expected, expression);
    }
  });

  // A lone UTF-16 surrogate has no UTF-8 form; a text that holds one is
  // refused whole, never cut there (which would run "echo" for "echo\ud800x").
  test("a name or an arguments text holding a lone surrogate is refused, never cut", async () => {
    const illFormedName = (json) => ({ err: `Command ${json} not found: a command name must be well-formed text` });
    const post = (cmd, args) =>
      `window.webkit.messageHandlers.lumerand.postMessage({ cmd: ${JSON.stringify(cmd)}, args: ${JSON.stringify(args)} })` +
      ".then(JSON.parse)";
    const rows = [
      [invoke("echo\ud800x"), illFormedName('"echo\\ud800x"')],
      [invoke("echo\udc00"), illFormedName('"echo\\udc00"')],
      [invoke("plugin:app|version\ud800"), illFormedName('"plugin:app|version\\ud800"')],
      // a surrogate pair is a character like any other
      [invoke("echo\ud83d\ude00"), { err: "Command echo\ud83d\ude00 not found" }],
      [invoke("echo", `{ text: "a\\ud83d\\ude00b" }`), { ok: { text: "a\ud83d\ude00b" } }],
      // the bridge's JSON text writes a lone surrogate as an escape, whole
      [invoke("echo_text", `{ text: "a\\ud800b" }`), { ok: '{"text":"a\\ud800b"}' }],
      // posted past the bridge script, the text itself holds it
      [post("echo_text", "{}\ud800"), { ok: { err: "invalid args for command `echo_text`: the arguments must come as JSON text that is well-formed" } }],
      [post("echo\ud800", "{}"), { ok: illFormedName('"echo\\ud800"') }],
    ];
    for (const [expression, expected] of rows) {
      assert.deepEqual(await session.settle(expression), expected, expression);
    }
  });

  test("arguments go as their JSON text; what has none, or would change on the way, is refused at once", async () => {
    const refused = (member, what) =>
      member === null
        ? { err: `invalid args for command \`echo\`: ${what} can't be sent as JSON` }
        : { err: `invalid args \`${member}\` for command \`echo\`: ${what} can't be sent as JSON` };
    const rows = [
      // sent as JSON.stringify writes them
      [invoke("echo", `new Proxy({ a: 1, b: [2, "x"] }, {})`), { ok: { a: 1, b: [2, "x"] } }],
      [invoke("echo", `{ toJSON() { return { made: "by toJSON" }; } }`), { ok: { made: "by toJSON" } }],
      [invoke("echo", `{ when: new Date(0), gone: undefined }`), { ok: { when: "1970-01-01T00:00:00.000Z" } }],
      [invoke("echo", `document.createElement("div")`), { ok: {} }],
      [invoke("echo", "null"), { ok: null }],
      [invoke("echo", "[1, -0, 1e300]"), { ok: [1, 0, 1e300] }],
      // no JSON text, or a different meaning on the way: refused
      [invoke("echo", "() => 1"), refused(null, "a function")],
      [invoke("echo", "Symbol('s')"), refused(null, "a Symbol")],
      [invoke("echo", `{ run() {} }`), refused("run", "a function")],
      [invoke("echo", `{ key: Symbol("s") }`), refused("key", "a Symbol")],
      [invoke("echo", "{ name: 10n }"), refused("name", "a BigInt")],
      [invoke("echo", "{ name: NaN }"), refused("name", "NaN")],
      [invoke("echo", "{ deep: [1, { x: -Infinity }] }"), refused("deep", "-Infinity")],
      [invoke("echo", `{ toJSON() { return () => 1; } }`), refused(null, "a function")],
    ];
    for (const [expression, expected] of rows) {
      assert.deepEqual(await session.settle(expression), expected, expression);
    }
    for (const [expression, pattern] of [
      [invoke("echo", "(() => { const a = {}; a.self = a; return a; })()"),
        /^invalid args `self` for command `echo`: the arguments can't be sent as JSON \(.+\)$/],
      [invoke("echo", `{ get broken() { throw new Error("no"); } }`),
        /^invalid args (`broken` )?for command `echo`: the arguments can't be sent as JSON \(no\)$/],
      [invoke("echo", "(() => { const p = Proxy.revocable({}, {}); p.revoke(); return p.proxy; })()"),
        /^invalid args for command `echo`: the arguments can't be sent as JSON \(.+\)$/],
    ]) {
      const answer = await session.settle(expression);
      assert.match(answer.err ?? JSON.stringify(answer), pattern, expression);
    }
    // The text that arrives is exactly JSON.stringify's, key order and escapes included.
    const sent = `{ z: 1, a: "\\u2028\\ud800\\u0000é", m: [true, null, { "": 0.1 }] }`;
    assert.deepEqual(
      await session.settle(`window.__LUMERAND_SHELL__.invoke("echo_text", ${sent}).then((text) => text === JSON.stringify(${sent}))`),
      { ok: true },
    );
  });

  test("a zoom factor that is not a positive finite number is refused", async () => {
    for (const value of ["0", "-1", "NaN", "Infinity", '"2"', "undefined"]) {
      const answer = await session.settle(invoke("plugin:webview|set_webview_zoom", `{ label: "main", value: ${value} }`));
      assert.match(answer.err ?? "", /^invalid args `value` for command `plugin:webview\|set_webview_zoom`: /, value);
    }
  });

  test("the zoom factor scales the page", async () => {
    const before = await session.execute("return innerWidth;");
    assert.deepEqual(await session.settle(invoke("plugin:webview|set_webview_zoom", `{ label: "main", value: 2 }`)), { ok: null });
    assert.equal(await session.execute("return innerWidth;"), before / 2);
    await session.settle(invoke("plugin:webview|set_webview_zoom", `{ label: "main", value: 1 }`));
    assert.equal(await session.execute("return innerWidth;"), before);
  });

  test("answers from other threads each reach their own call", async () => {
    const answers = await session.settle(`Promise.all(Array.from({ length: 40 }, (_, i) =>
        window.__LUMERAND_SHELL__.invoke(i % 2 ? "later" : "echo", { i })))`);
    assert.deepEqual(answers, { ok: Array.from({ length: 40 }, (_, i) => ({ i })) });
  });

  test("answers over 1 MB arrive whole, each at its own call, even when the page replaced fetch", async () => {
    const result = await session.settle(`(async () => {
      const shell = window.__LUMERAND_SHELL__;
      const saved = window.fetch;
      window.fetch = () => Promise.reject("the page's own fetch");
      try {
        const texts = Array.from({ length: 4 }, (_, i) => String(i).repeat(3 << 20) + "\u00e9\u2028");
        const answers = await Promise.all(texts.map((text, i) => shell.invoke(i % 2 ? "later" : "echo", { text, i })));
        return answers.map((answer, i) => answer.i === i && answer.text === texts[i]);
      } finally {
        window.fetch = saved;
      }
    })()`);
    assert.deepEqual(result, { ok: [true, true, true, true] });
  });

  test("listen returns a remover, and emit reaches the handlers still listening", async () => {
    const seen = await session.execute(`
      const shell = window.__LUMERAND_SHELL__, seen = [];
      const stop = shell.listen("test-event", (p) => seen.push(["first", p]));
      shell.listen("test-event", (p) => seen.push(["second", p]));
      shell.emit("test-event", 1);
      stop();
      shell.emit("test-event", 2);
      shell.emit("other-event", 3);
      return seen;`);
    assert.deepEqual(seen, [["first", 1], ["second", 1], ["second", 2]]);
  });

  test("the page cannot leave its origin, by link, script or a file's address", async () => {
    await session.click(await session.findElement("#away"));
    await session.execute(`location.href = "https://maker.example/by-script";`);
    await session.execute(`location.href = "file:///etc/hostname";`);
    await sleep(500); // a navigation, if one were allowed, would have begun by now
    assert.equal(await session.url(), "lumerand://app/index.html");
    assert.equal(await session.execute("return typeof window.__LUMERAND_SHELL__;"), "object");
  });
});
