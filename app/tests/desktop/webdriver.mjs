// A small W3C WebDriver client for the desktop tests: sessions on
// WebKitWebDriver that start a program of ours (the shell's test host, or the
// real program) with --automation and drive its one window. Plain fetch, no
// dependencies.
//
// The driver is the one scripts/desktop-services started
// (LUMERAND_WEBDRIVER_URL), or one of a test's own from startDriver() when the
// program needs its own environment (a temporary HOME, say): the driver passes
// its environment on to the program it starts.
import { spawn } from "node:child_process";
import { createServer } from "node:net";
import { setTimeout as sleep } from "node:timers/promises";

// The WebDriver's reference to an element.
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

export class WebDriverError extends Error {
  constructor(method, path, status, value) {
    super(`${method} ${path}: ${status} ${value?.error ?? ""}: ${value?.message ?? JSON.stringify(value)}`);
    this.status = status;
    this.value = value;
  }
}

async function request(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { "content-type": "application/json; charset=utf-8" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  const parsed = text ? JSON.parse(text) : {};
  if (!response.ok) throw new WebDriverError(method, path, response.status, parsed.value);
  return parsed.value;
}

export class Session {
  constructor(driverUrl, id) {
    this.driverUrl = driverUrl;
    this.id = id;
  }

  #call(method, path, body) {
    return request(this.driverUrl, method, `/session/${this.id}${path}`, body);
  }

  // Runs a function body in the page and returns its result.
  execute(script, args = []) {
    return this.#call("POST", "/execute/sync", { script, args });
  }

  // Runs a function body that ends by calling its last argument with the result.
  executeAsync(script, args = []) {
    return this.#call("POST", "/execute/async", { script, args });
  }

  // Awaits a promise made by `expression` in the page. Resolves with
  // {ok: value} or {err: reason}, so that rejections can be asserted on.
  settle(expression, args = []) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       Promise.resolve().then(() => (${expression}))
         .then((value) => done({ ok: value === undefined ? null : value }),
               (error) => done({ err: error instanceof Error ? "Error: " + error.message : error }));`,
      args,
    );
  }

  url() {
    return this.#call("GET", "/url");
  }

  title() {
    return this.#call("GET", "/title");
  }

  // The window's content as PNG bytes.
  async screenshot() {
    return Buffer.from(await this.#call("GET", "/screenshot"), "base64");
  }

  windowRect() {
    return this.#call("GET", "/window/rect");
  }

  setWindowRect(rect) {
    return this.#call("POST", "/window/rect", rect);
  }

  async findElement(css) {
    const found = await this.#call("POST", "/element", { using: "css selector", value: css });
    return found[ELEMENT];
  }

  async findElements(css) {
    const found = await this.#call("POST", "/elements", { using: "css selector", value: css });
    return found.map((reference) => reference[ELEMENT]);
  }

  // The element that `script` (a function body) returns, or null.
  async elementBy(script, args = []) {
    const found = await this.execute(script, args);
    return found?.[ELEMENT] ?? null;
  }

  click(element) {
    return this.#call("POST", `/element/${element}/click`, {});
  }

  // Types `text` into `element` as key presses (WebDriver's key codes, such
  // as "\uE007" for Enter, may be among them).
  sendKeys(element, text) {
    return this.#call("POST", `/element/${element}/value`, { text });
  }

  // Presses the keys of `text` one after another on whatever has the focus.
  typeKeys(text) {
    const actions = [...text].flatMap((value) => [
      { type: "keyDown", value },
      { type: "keyUp", value },
    ]);
    return this.#call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
  }

  // Moves the pointer over the middle of `element`, as a hover.
  hover(element) {
    return this.#call("POST", "/actions", {
      actions: [
        {
          type: "pointer",
          id: "mouse",
          parameters: { pointerType: "mouse" },
          actions: [{ type: "pointerMove", duration: 0, origin: { [ELEMENT]: element }, x: 0, y: 0 }],
        },
      ],
    });
  }

  // Polls `script` (a function body) until it returns something truthy.
  async waitFor(script, { timeoutMs = 15000, what = script } = {}) {
    const end = Date.now() + timeoutMs;
    let last;
    for (;;) {
      try {
        last = await this.execute(script);
        if (last) return last;
      } catch (error) {
        last = error;
      }
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}; last: ${last}`);
      await sleep(100);
    }
  }

  // Ends the session; WebKitWebDriver closes the web view, which ends the program.
  async delete() {
    await request(this.driverUrl, "DELETE", `/session/${this.id}`);
  }
}

// Starts `binary` with `args` (after --automation) under the driver and,
// unless `waitForPage` is false, waits until its window shows a page whose
// document has loaded. `pageLoadStrategy` "none" lets the session's commands
// run in a page that is still loading (by default they wait for its load).
export async function startProgram({
  binary,
  args = [],
  driverUrl = process.env.LUMERAND_WEBDRIVER_URL,
  waitForPage = true,
  pageLoadStrategy = "normal",
}) {
  if (!driverUrl) throw new Error("no WebDriver: source scripts/desktop-services or set LUMERAND_WEBDRIVER_URL");
  const value = await request(driverUrl, "POST", "/session", {
    capabilities: {
      alwaysMatch: { pageLoadStrategy, "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] } },
    },
  });
  const session = new Session(driverUrl, value.sessionId);
  if (!waitForPage) return session;
  await session.waitFor("return document.readyState === 'complete' && location.href !== 'about:blank';", {
    what: "the page to load",
  });
  return session;
}

// A session on a program that runs already: one started under a driver has
// WebKit's automation server at `targetAddress` ("127.0.0.1:port", from its
// WEBKIT_INSPECTOR_SERVER), and keeps it when it starts itself again with
// execv. Retries until the program's server answers, at most `timeoutMs`.
export async function attachProgram({
  targetAddress,
  driverUrl = process.env.LUMERAND_WEBDRIVER_URL,
  timeoutMs = 30000,
  waitForPage = true,
}) {
  if (!driverUrl) throw new Error("no WebDriver: source scripts/desktop-services or set LUMERAND_WEBDRIVER_URL");
  const end = Date.now() + timeoutMs;
  let value;
  for (;;) {
    try {
      value = await request(driverUrl, "POST", "/session", {
        capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { targetAddress } } },
      });
      break;
    } catch (error) {
      if (Date.now() > end) throw new Error(`no session on the program at ${targetAddress}: ${error.message}`);
      await sleep(250);
    }
  }
  const session = new Session(driverUrl, value.sessionId);
  if (!waitForPage) return session;
  await session.waitFor("return document.readyState === 'complete' && location.href !== 'about:blank';", {
    what: "the page to load",
  });
  return session;
}

async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// A WebKitWebDriver of the caller's own, with `env` added to this process's
// environment; the programs it starts inherit that environment.
export async function startDriver({ env = {} } = {}) {
  const port = await freePort();
  const child = spawn("WebKitWebDriver", ["--host=127.0.0.1", `--port=${port}`], {
    env: { ...process.env, ...env },
    stdio: "ignore",
  });
  const url = `http://127.0.0.1:${port}`;
  const end = Date.now() + 10000;
  for (;;) {
    try {
      await request(url, "GET", "/status");
      break;
    } catch (error) {
      if (Date.now() > end || child.exitCode !== null) {
        child.kill();
        throw new Error(`WebKitWebDriver did not come up: ${error.message}`);
      }
      await sleep(100);
    }
  }
  return {
    url,
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((resolve) => child.once("exit", resolve));
      child.kill();
      await exited;
    },
  };
}
