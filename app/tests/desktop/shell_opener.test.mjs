// The opener: only addresses in the configured scope reach xdg-open, as its
// one argument. A recording xdg-open first on PATH (passed on by a driver of
// the test's own) writes down every argument vector it gets.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { hostBinary, makeTempHome } from "./host.mjs";
import { startDriver, startProgram } from "./webdriver.mjs";

describe("the opener", () => {
  let home, driver, session;
  before(async () => {
    home = await makeTempHome();
    driver = await startDriver({ env: home.env });
    session = await startProgram({ binary: hostBinary, driverUrl: driver.url });
  });
  after(async () => {
    await session?.delete();
    await driver?.stop();
    await home?.remove();
  });

  const open = (url) => session.settle(`window.__LUMERAND_SHELL__.invoke("plugin:opener|open_url", { url: ${JSON.stringify(url)} })`);

  test("opens addresses on the configured hosts and refuses every other", async () => {
    const allowed = ["https://maker.example/help", "https://product.example/a/b?c=d#e"];
    const refused = [
      "https://elsewhere.example/",
      "https://maker.example.evil.test/",
      "https://maker.example@evil.test/",
      "https://user:secret@maker.example/",
      "https://maker.example:8443/",
      "http://maker.example/",
      "file:///etc/passwd",
      "--help",
    ];
    for (const url of refused) assert.deepEqual(await open(url), { err: `Not allowed to open url ${url}` }, url);
    for (const url of allowed) assert.deepEqual(await open(url), { ok: null }, url);
    assert.deepEqual(await open(undefined), {
      err: "invalid args `url` for command `plugin:opener|open_url`: command plugin:opener|open_url missing required key url",
    });

    // Each address starts an xdg-open of its own, so the recorder may see
    // them in either order.
    const calls = await home.waitForOpenerCalls(allowed.length);
    assert.deepEqual([...calls].sort(), allowed.map((url) => [url]).sort());
  });

  test("a link to a new window goes to the opener only when its address is allowed", async () => {
    const before = (await home.openerCalls()).length;
    await session.click(await session.findElement("#blank-refused"));
    await session.click(await session.findElement("#blank-allowed"));
    const calls = await home.waitForOpenerCalls(before + 1);
    await sleep(300); // room for a wrong second call to show up
    assert.deepEqual((await home.openerCalls()).slice(before), [["https://maker.example/blank"]]);
    assert.equal(calls.length, before + 1);
    assert.equal(await session.url(), "lumerand://app/index.html");
  });
});
