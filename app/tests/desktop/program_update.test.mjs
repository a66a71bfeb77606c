// The self-update in the program's own window, end to end: the update test
// host (the program's start-up, its updater pointed at a loopback server this
// test runs) starts from an installed program folder of its own at version
// 1.1.1 (its release file "lumerand-release.json" names the version); the
// server offers 1.2.0 as a tar.gz of the same executable with a release file
// of 1.2.0, signed with minisign keys made here at run time.
//
// An accepted update replaces the program folder and the program starts
// again with execv in the same process. The old WebDriver session dies with
// the old program; the new program keeps the automation server address it
// inherited (WEBKIT_INSPECTOR_SERVER), so a new session attaches to it there
// and asks it, through its page, which version it is.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { createServer } from "node:http";
import { copyFile, mkdir, mkdtemp, readFile, readdir, readlink, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { setTimeout as sleep } from "node:timers/promises";

import { updateHostBinary } from "./host.mjs";
import { VIRTUAL_PORT, jackEnv, jackServer, requireJack, startLumerand } from "./program.mjs";
import { attachProgram, startDriver } from "./webdriver.mjs";

// engine_state's answer while both ports work (or none is chosen).
const midiPorts = (output, input) => ({ output, input, output_error: null, input_error: null });

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
const EXECUTABLE = "lumerand_update_host";
const RELEASE_FILE = "lumerand-release.json";
const NOTES = "Smoother wander\nand a new scale";

// The web site the banner's failure text names: the page's own setting, the
// second opener pattern without its "*".
const config = JSON.parse(await readFile(join(root, "ui/lumerand.config.json"), "utf8"));
const SITE = config.opener_scope[1].slice(0, -1);

// A minisign key pair without a password, made in `folder`.
function makeKeys(folder, name) {
  const pub = join(folder, `${name}.pub`);
  const sec = join(folder, `${name}.key`);
  execFileSync("minisign", ["-G", "-W", "-p", pub, "-s", sec], { stdio: "ignore" });
  return { pub, sec };
}

// The configured form of a public key: the Base64 of its whole file.
async function configuredKey(keys) {
  return (await readFile(keys.pub)).toString("base64");
}

// An installed program folder: the test host and the release file.
async function makeProgramFolder(folder, version) {
  await mkdir(folder, { recursive: true });
  await copyFile(updateHostBinary, join(folder, EXECUTABLE));
  execFileSync("chmod", ["755", join(folder, EXECUTABLE)]);
  await writeFile(join(folder, RELEASE_FILE), `${JSON.stringify({ version })}\n`);
  return folder;
}

// A release: the archive of a program folder at `version` and its signature
// by `keys`, as the files the server hands out.
async function makeRelease(work, version, keys) {
  const folder = await makeProgramFolder(join(work, `release-${version}`), version);
  const archive = join(work, `release-${version}.tar.gz`);
  execFileSync("tar", ["-czf", archive, "-C", folder, "."]);
  execFileSync("minisign", ["-S", "-s", keys.sec, "-m", archive, "-x", `${archive}.minisig`], { stdio: "ignore" });
  return { archive: await readFile(archive), signature: await readFile(`${archive}.minisig`, "utf8") };
}

// A loopback HTTP server of the manifest and the archive; it counts what it
// was asked for.
async function serveRelease({ version, archive, signature }) {
  const asked = [];
  let port;
  const server = createServer((request, response) => {
    asked.push(request.url);
    if (request.url === "/updates/lumerand.json") {
      response.setHeader("content-type", "application/json");
      response.end(
        JSON.stringify({
          version,
          notes: NOTES,
          archive: `http://127.0.0.1:${port}/lumerand-${version}.tar.gz`,
          size: archive.length,
          signature,
        }),
      );
    } else if (request.url === `/lumerand-${version}.tar.gz`) {
      response.setHeader("content-type", "application/gzip");
      response.end(archive);
    } else {
      response.statusCode = 404;
      response.end();
    }
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  port = server.address().port;
  return {
    endpoint: `http://127.0.0.1:${port}/updates/lumerand.json`,
    asked,
    close: () => new Promise((done) => server.close(done)),
  };
}

// What a folder holds, file by file: name, mode and a digest of the content.
async function snapshot(folder) {
  const entries = [];
  for (const name of (await readdir(folder)).sort()) {
    const path = join(folder, name);
    const info = await stat(path);
    const digest = info.isFile() ? createHash("sha256").update(await readFile(path)).digest("hex") : "";
    entries.push([name, info.mode, digest]);
  }
  return entries;
}

async function waitUntil(what, check, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await check().catch((error) => error);
    if (last === true) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}; last: ${last}`);
    await sleep(200);
  }
}

// The JACK ports of the program's MIDI clients, by full name.
function programPorts() {
  const ports = execFileSync("jack_lsp", ["-s", jackServer], { timeout: 20000 }).toString().split("\n");
  return ports.filter((port) => port.startsWith("Vantorell Lumerand")).sort();
}

// Ends process `pid` (the program this test started) if it still runs:
// after a restart the first driver may have lost track of it.
async function endProcess(pid) {
  const running = async () => {
    try {
      const stat = await readFile(`/proc/${pid}/stat`, "utf8");
      return !stat.slice(stat.lastIndexOf(")") + 2).startsWith("Z");
    } catch {
      return false;
    }
  };
  for (const signal of ["SIGTERM", "SIGKILL"]) {
    if (!(await running())) return;
    process.kill(pid, signal);
    for (let i = 0; i < 50 && (await running()); i++) await sleep(100);
  }
}

// Where the open descriptors of process `pid` lead.
async function openFiles(pid) {
  const fds = await readdir(`/proc/${pid}/fd`);
  return Promise.all(fds.map((fd) => readlink(`/proc/${pid}/fd/${fd}`).catch(() => "")));
}

// The banner's texts: its title, the line under it and its buttons (label,
// disabled), or null while it is hidden.
const BANNER_CSS = '.banner[role="status"]';
const BANNER = `
  const banner = document.querySelector('${BANNER_CSS}');
  if (!banner) return null;
  const line = banner.querySelector('.text span');
  return {
    title: banner.querySelector('strong').textContent.trim(),
    line: line ? [['notes', 'failed'].find((name) => line.classList.contains(name)), line.textContent] : null,
    buttons: [...banner.querySelectorAll('button')].map((button) => [button.textContent.trim(), button.disabled]),
  };`;

// Starts the test host from `program`, its updater on `endpoint` with `key`.
function startHost(program, endpoint, key) {
  return startLumerand({
    binary: join(program, EXECUTABLE),
    env: { ...jackEnv(), LUMERAND_UPDATE_ENDPOINT: endpoint, LUMERAND_UPDATE_PUBKEY: key },
  });
}

// Waits for the banner of the page's check, 5 s after the page started.
async function bannerOffering(session) {
  await session.waitFor(`return document.querySelector('${BANNER_CSS}') !== null;`, {
    timeoutMs: 60000,
    what: "the update banner",
  });
  return session.execute(BANNER);
}

const bannerOf = (version) => ({
  title: `Vantorell Lumerand ${version} is available`,
  line: ["notes", NOTES],
  buttons: [
    ["Later", false],
    ["Update and restart", false],
  ],
});

describe("updating the program from its window", () => {
  let work;
  let keys;
  let otherKeys;

  before(async () => {
    requireJack();
    work = await mkdtemp(join(tmpdir(), "lumerand-update-"));
    keys = makeKeys(work, "release");
    otherKeys = makeKeys(work, "other");
  });

  after(async () => {
    if (work) await rm(work, { recursive: true, force: true });
  });

  test("an accepted update replaces the program folder and the program starts again as 1.2.0", async () => {
    const folder = await mkdtemp(join(work, "accepted-"));
    const program = await makeProgramFolder(join(folder, "program"), "1.1.1");
    const release = await makeRelease(folder, "1.2.0", keys);
    const server = await serveRelease({ version: "1.2.0", ...release });
    const running = await startHost(program, server.endpoint, await configuredKey(keys));
    const pid = await running.launcher.pid();
    let driver;
    let relaunched;
    try {
      assert.deepEqual(await running.invoke("plugin:app|version"), { ok: "1.1.1" });
      const ports = programPorts();
      assert.equal(ports.length, 2, "the program's virtual MIDI source and destination");
      assert.deepEqual(await bannerOffering(running.session), bannerOf("1.2.0"));

      await running.session.click(await running.session.findElement(`${BANNER_CSS} button.primary`));

      // The folder now holds the new release.
      const version = async () => JSON.parse(await readFile(join(program, RELEASE_FILE), "utf8")).version;
      await waitUntil("the new release file", async () => (await version()) === "1.2.0");
      // Everything as released, but the release file, which now lists what
      // the update unpacked.
      const installed = await snapshot(program);
      const releaseFileAside = ([name, mode, digest]) => [name, mode, name === RELEASE_FILE ? "" : digest];
      assert.deepEqual(installed.map(releaseFileAside), (await snapshot(join(folder, "release-1.2.0"))).map(releaseFileAside));
      assert.deepEqual(JSON.parse(await readFile(join(program, RELEASE_FILE), "utf8")), {
        version: "1.2.0",
        files: installed.map(([name]) => name),
      });
      assert.equal(server.asked.filter((url) => url === "/lumerand-1.2.0.tar.gz").length, 1);

      // The same process runs the executable at the program's place again:
      // the old one, moved away and removed, showed as deleted until then.
      const executable = join(program, EXECUTABLE);
      await waitUntil("the program to start again", async () => (await readlink(`/proc/${pid}/exe`)) === executable);
      // The old folder and the work folder are gone; nothing is left beside the program.
      assert.deepEqual((await readdir(folder)).sort(), [
        "program",
        "release-1.2.0",
        "release-1.2.0.tar.gz",
        "release-1.2.0.tar.gz.minisig",
      ]);
      // The new program inherited none of the old one's descriptors: the
      // test host holds its release file open, and only the new one is
      // open now; the old JACK clients end, so two MIDI ports are left (their
      // names may differ: the server frees the old names on its own time).
      await waitUntil("the new program to read its version", async () =>
        (await openFiles(pid)).includes(join(program, RELEASE_FILE)),
      );
      const inFolder = (await openFiles(pid)).filter((path) => path.startsWith(folder));
      assert.deepEqual(inFolder, [join(program, RELEASE_FILE)]);
      await waitUntil("the old program's MIDI clients to end", async () => {
        const now = programPorts();
        return now.length === ports.length || now.join(", ");
      });
      const environ = (await readFile(`/proc/${pid}/environ`, "latin1")).split("\0");
      const address = environ.find((entry) => entry.startsWith("WEBKIT_INSPECTOR_SERVER="))?.split("=")[1];
      assert.ok(address, "the program was started by WebKitWebDriver with an automation server address");

      // A driver has one session at a time, and the first driver still holds
      // the old program's: a second driver attaches.
      driver = await startDriver();
      relaunched = await attachProgram({ targetAddress: address, driverUrl: driver.url, timeoutMs: 60000 });
      const invoke = (name, args = {}) =>
        relaunched.settle("window.__LUMERAND_SHELL__.invoke(arguments[0], arguments[1])", [name, args]);
      assert.deepEqual(await invoke("plugin:app|version"), { ok: "1.2.0" });
      // 1.2.0 is what the manifest offers: nothing newer, nothing to install.
      assert.deepEqual(await invoke("update_check"), { ok: null });
      assert.deepEqual(await invoke("update_install"), { err: "There's no update to install" });
      assert.deepEqual(await invoke("engine_state"), { ok: midiPorts(VIRTUAL_PORT, VIRTUAL_PORT) });
      assert.equal(await running.launcher.pid(), pid, "started again in the same process, not by the launcher");
    } finally {
      await relaunched?.delete().catch(() => {});
      await driver?.stop();
      // The first driver ends the process it started, whatever runs in it now.
      await running.stop();
      await endProcess(pid);
      await server.close();
    }
  });

  const refused = [
    [
      "signed with another key",
      async (folder) => makeRelease(folder, "1.2.0", otherKeys),
      /^The update is signed with another key \(key id [0-9A-F]+, expected [0-9A-F]+\)$/,
    ],
    [
      "altered after it was signed",
      async (folder) => {
        const release = await makeRelease(folder, "1.2.0", keys);
        const archive = Buffer.from(release.archive);
        archive[archive.length - 5] ^= 0xff; // inside the gzip trailer: same length, other bytes
        return { ...release, archive };
      },
      /^The update's signature does not match the downloaded archive$/,
    ],
  ];
  for (const [what, makeBadRelease, error] of refused) {
    test(`an update ${what} is refused: nothing changes and the program keeps running`, async () => {
      const folder = await mkdtemp(join(work, "refused-"));
      const program = await makeProgramFolder(join(folder, "program"), "1.1.1");
      const release = await makeBadRelease(folder);
      const server = await serveRelease({ version: "1.2.0", ...release });
      const before = { around: await readdir(folder), program: await snapshot(program) };
      const running = await startHost(program, server.endpoint, await configuredKey(keys));
      try {
        const pid = await running.launcher.pid();
        assert.deepEqual(await bannerOffering(running.session), bannerOf("1.2.0"));
        await running.session.click(await running.session.findElement(`${BANNER_CSS} button.primary`));

        // The banner shows its own text in place of the notes, and offers to try again.
        await running.session.waitFor(`return document.querySelector('${BANNER_CSS} .failed') !== null;`, {
          timeoutMs: 60000,
          what: "the failure text",
        });
        assert.deepEqual(await running.session.execute(BANNER), {
          ...bannerOf("1.2.0"),
          line: ["failed", `The update didn't finish. You can download it from ${SITE}.`],
        });

        // The command itself names the reason; the update stays pending.
        const answer = await running.invoke("update_install");
        assert.match(answer.err ?? "", error);
        assert.deepEqual(await running.invoke("update_check"), { ok: { version: "1.2.0", notes: NOTES } });

        // Nothing in or beside the program folder changed.
        assert.deepEqual({ around: await readdir(folder), program: await snapshot(program) }, before);
        // The old program still runs, in the same process, and answers.
        assert.equal(await readlink(`/proc/${pid}/exe`), join(program, EXECUTABLE));
        assert.deepEqual(await running.invoke("plugin:app|version"), { ok: "1.1.1" });
        assert.equal((await running.invoke("live_values")).ok.sources.length, 64);
      } finally {
        await running.stop();
        await server.close();
      }
    });
  }
});
