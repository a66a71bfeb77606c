// The shell's life: local storage kept across a restart in the same data
// folder, and the ways the program stops at start-up.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { describe, test } from "node:test";

import { hostBinary, makeTempHome } from "./host.mjs";
import { startDriver, startProgram } from "./webdriver.mjs";

function runHost(args, env) {
  return new Promise((resolve, reject) => {
    const child = spawn(hostBinary, args, { env, stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    child.stderr.on("data", (chunk) => (stderr += chunk));
    child.on("error", reject);
    child.on("exit", (status) => resolve({ status, stderr }));
  });
}

describe("the shell's life", () => {
  test("local storage survives a restart with the same data folder", async () => {
    const home = await makeTempHome();
    const driver = await startDriver({ env: home.env });
    try {
      const value = `kept-${Date.now()}`;
      const first = await startProgram({ binary: hostBinary, driverUrl: driver.url });
      assert.equal(await first.execute("return localStorage.getItem('shell-test');"), null);
      await first.execute(`localStorage.setItem('shell-test', ${JSON.stringify(value)});`);
      await first.delete();

      const second = await startProgram({ binary: hostBinary, driverUrl: driver.url });
      try {
        assert.equal(await second.execute("return localStorage.getItem('shell-test');"), value);
      } finally {
        await second.delete();
      }
      assert.ok(existsSync(join(home.env.XDG_DATA_HOME, "org.lumerand.shellhost", "webview")));
    } finally {
      await driver.stop();
      await home.remove();
    }
  });

  test("a failing setup hook or a missing display stops the program with status 101", async () => {
    const home = await makeTempHome();
    try {
      const failed = await runHost(["--fail-setup"], { ...process.env, ...home.env });
      assert.deepEqual(failed, { status: 101, stderr: "Failed to setup app: the test asked for it\n" });

      const env = { ...process.env, ...home.env };
      delete env.DISPLAY;
      delete env.WAYLAND_DISPLAY;
      const headless = await runHost([], env);
      assert.equal(headless.status, 101);
      assert.match(headless.stderr, /error while running Shell Host: cannot open the display\n$/);
    } finally {
      await home.remove();
    }
  });
});
