// The musician's path through presets in the program's own window: saving
// through the "Save preset" dialog, loading with the question before unsaved
// changes are lost, renaming and deleting from the panel, and preset files
// that arrive in Documents from outside, malformed ones and ones the engine's
// reader refuses among them. Every
// step is a click or key press on the page; the checks look at the files in
// the temporary home's Documents, the page (its panel, its stored patch) and
// the engine (its live tap values).
//
// The tests share one program and run in order: each starts from the
// presets the one before left.
import assert from "node:assert/strict";
import { readFile, readdir, rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { folders, requireJack, startLumerand } from "./program.mjs";

const ENTER = "\uE007";
const CONTROL = "\uE009";
const BACKSPACE = "\uE003";
const RIGHT = "\uE014";
const ESCAPE = "\uE00C";

// The machine is shared and loaded: waits are long, and nothing is timed.
const WAIT = { timeoutMs: 30000 };

describe("presets in the program's window", () => {
  let program, session, dirs;

  before(async () => {
    requireJack();
    program = await startLumerand();
    session = program.session;
    dirs = folders(program.home);
    await session.waitFor("return document.querySelector('[role=tree][aria-label=Presets]') !== null;", {
      ...WAIT,
      what: "the presets panel",
    });
  });
  after(async () => {
    await program?.stop();
  });

  // ---- Looking at the page, the engine and the folder ----

  // The names the presets panel shows, "Untitled" included.
  const shownNames = () =>
    session.execute(
      "return [...document.querySelectorAll('[role=tree] .item .name')].map((e) => e.textContent.trim());",
    );

  async function waitForNames(expected) {
    const want = JSON.stringify(expected);
    await session.waitFor(
      `return JSON.stringify([...document.querySelectorAll('[role=tree] .item .name')].map((e) => e.textContent.trim())) === ${JSON.stringify(want)};`,
      { ...WAIT, what: `the panel to list ${want}` },
    );
  }

  const loadedName = () =>
    session.execute("const e = document.querySelector('[role=tree] [title=\"The loaded preset\"]'); return e && e.textContent.trim();");

  const badges = () =>
    session.execute("return [...document.querySelectorAll('[role=tree] .badge')].map((e) => e.textContent.trim());");

  const panelError = () =>
    session.execute("const e = document.querySelector('[role=tree] .error'); return e ? e.textContent.trim() : '';");

  // Waits for the panel's error line to start with `start`.
  const waitForPanelError = (start) =>
    session.waitFor(
      `return document.querySelector('[role=tree] .error')?.textContent.trim().startsWith(${JSON.stringify(start)}) === true;`,
      { ...WAIT, what: `the panel's error line "${start}…"` },
    );

  // The patch as the page last committed it (it keeps it in local storage).
  const pagePatch = async () => JSON.parse(await session.execute("return localStorage.getItem('vantorell.lumerand.patch');"));

  // The rows of the source list: "1 · Sine, 0.25 Hz" and so on.
  const sourceRowTitle = (n) =>
    session.execute(
      "const b = [...document.querySelectorAll('.routing button.title')][arguments[0]]; return b ? b.title.replace('. Click to edit it', '') : null;",
      [n],
    );

  // Waits until the engine's four taps of source 0 are all 0 (`off`) or not.
  async function waitForSourceZero(off) {
    let last;
    const end = Date.now() + WAIT.timeoutMs;
    for (;;) {
      const answer = await program.invoke("live_values");
      last = answer.ok.sources.slice(0, 4);
      if (last.every((v) => v === 0) === off) return;
      if (Date.now() > end) throw new Error(`the engine's source 1 taps stayed ${JSON.stringify(last)}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  // Every file in the presets folder with its text.
  async function presetFiles() {
    const files = {};
    for (const name of (await readdir(dirs.presets)).sort()) files[name] = await readFile(join(dirs.presets, name), "utf8");
    return files;
  }

  async function waitForFiles(predicate, what) {
    const end = Date.now() + WAIT.timeoutMs;
    for (;;) {
      const files = await presetFiles().catch(() => ({}));
      if (predicate(files)) return files;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}; files: ${Object.keys(files)}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  // ---- Doing things as a musician does ----

  const byLabel = (label) => session.findElement(`[aria-label="${label}"]`);

  // A button by its text, within `scope` (a CSS selector).
  async function buttonByText(scope, text) {
    const element = await session.elementBy(
      "return [...document.querySelectorAll(arguments[0] + ' button')].find((b) => b.textContent.trim() === arguments[1]) ?? null;",
      [scope, text],
    );
    assert.ok(element, `no button "${text}" in ${scope}`);
    return element;
  }

  const dialog = (title) => `[role=dialog][aria-label="${title}"]`;

  async function waitForDialog(title, open = true) {
    await session.waitFor(`return (document.querySelector(${JSON.stringify(dialog(title))}) !== null) === ${open};`, {
      ...WAIT,
      what: `the dialog "${title}" to ${open ? "open" : "close"}`,
    });
  }

  const dialogText = (title, css) =>
    session.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null;", [
      `${dialog(title)} ${css}`,
    ]);

  // A row's rename and delete buttons show while the pointer is over it.
  async function rowAction(action, name) {
    const row = await session.elementBy(
      "return [...document.querySelectorAll('[role=tree] .item')].find((r) => r.querySelector('.name')?.textContent.trim() === arguments[0]) ?? null;",
      [name],
    );
    assert.ok(row, `no row for ${name}`);
    await session.hover(row);
    await session.click(await byLabel(`${action} ${name}`));
  }

  async function rename(from, to) {
    await rowAction("Rename", from);
    await session.waitFor("return document.activeElement?.matches('[role=tree] input.rename');", {
      ...WAIT,
      what: "the rename field to take the focus",
    });
    // The field opens holding the old name, selected: typing replaces it.
    assert.equal(await session.execute("return document.activeElement.value;"), from);
    await session.typeKeys(to + ENTER);
  }

  async function clickName(name) {
    await session.click(await session.findElement(`[role=tree] button.name[title="Load ${name}"]`));
  }

  // ---- The tests ----

  test("the Save dialog keeps the patch as a preset file in Documents and the panel lists it", async () => {
    assert.deepEqual(await shownNames(), ["Untitled"]);
    assert.deepEqual(await badges(), ["unsaved"]);

    await session.click(await buttonByText(".top", "Save"));
    await waitForDialog("Save preset");
    const field = await session.findElement(`${dialog("Save preset")} input[aria-label="Preset name"]`);
    assert.equal(await session.execute("return document.activeElement?.getAttribute('aria-label');"), "Preset name");
    await session.sendKeys(field, "  Slow drift " + ENTER);
    await waitForDialog("Save preset", false);

    const files = await waitForFiles((f) => "Slow drift.qlorn" in f, "Slow drift.qlorn");
    assert.deepEqual(Object.keys(files), ["Slow drift.qlorn"]);
    const saved = JSON.parse(files["Slow drift.qlorn"]);
    // The patch the page shows: the Starter patch, its first source a sine at 0.25 Hz.
    assert.deepEqual([saved.sources[0].shape.kind, saved.sources[0].rate], ["sine", { mode: "free", hz: 0.25 }]);
    assert.deepEqual(
      saved.sources.slice(0, 3).map((s) => s.enabled),
      [true, true, false],
    );
    assert.equal(await sourceRowTitle(0), "1 · Sine, 0.25 Hz");
    // The program reads back exactly what was written.
    assert.deepEqual(await program.invoke("preset_read", { name: "Slow drift" }), { ok: files["Slow drift.qlorn"] });

    await waitForNames(["Slow drift"]);
    assert.equal(await loadedName(), "Slow drift");
    assert.deepEqual(await badges(), []);
  });

  test("preset files put into the folder from outside are listed once the panel looks again", async () => {
    const slow = JSON.parse(await readFile(join(dirs.presets, "Slow drift.qlorn"), "utf8"));
    const bright = structuredClone(slow);
    bright.sources[0].shape = { kind: "triangle" };
    bright.sources[0].rate = { mode: "free", hz: 2 };
    await writeFile(join(dirs.presets, "Bright.qlorn"), JSON.stringify(bright, null, 2));
    const text = JSON.stringify(slow);
    await writeFile(join(dirs.presets, "Broken.qlorn"), text.slice(0, text.length / 2));
    await writeFile(join(dirs.presets, "Odd.qlorn"), '{"tempo": 90}');
    await writeFile(join(dirs.presets, "notes.txt"), "not a preset");

    // The panel does not watch the folder: only a refresh finds them.
    assert.deepEqual(await shownNames(), ["Slow drift"]);
    await session.click(await byLabel("Refresh presets"));
    await waitForNames(["Bright", "Broken", "Odd", "Slow drift"]);
    assert.equal(await loadedName(), "Slow drift");
  });

  test("loading over an edit asks first; cancelling keeps the edit, confirming restores the saved patch", async () => {
    const slowFile = await readFile(join(dirs.presets, "Slow drift.qlorn"), "utf8");
    await waitForSourceZero(false);

    // Two edits: the first source off in the routing view, its speed up in the editor.
    await session.click(await session.findElement('.routing input[aria-label="1 · Sine on"]'));
    await session.click(await session.findElement('input[aria-label="Speed"]'));
    await session.typeKeys(RIGHT + RIGHT);
    await session.waitFor("return document.querySelector('.routing button.title')?.title.startsWith('1 · Sine, 0.25 Hz') === false;", {
      ...WAIT,
      what: "the speed to change",
    });
    await session.waitFor("return [...document.querySelectorAll('[role=tree] .badge')].some((b) => b.textContent.trim() === 'edited');", {
      ...WAIT,
      what: 'the "edited" badge',
    });
    await waitForSourceZero(true);
    const edited = await pagePatch();
    assert.equal(edited.sources[0].enabled, false);
    assert.notEqual(edited.sources[0].rate.hz, 0.25);

    // Another preset over the edit: the question names what would be lost.
    await clickName("Bright");
    await waitForDialog("Load “Bright”?");
    assert.equal(
      await dialogText("Load “Bright”?", "p"),
      "This discards your changes to “Slow drift”. Save first if you want to keep it.",
    );
    await session.click(await buttonByText(dialog("Load “Bright”?"), "Cancel"));
    await waitForDialog("Load “Bright”?", false);
    assert.deepEqual(await pagePatch(), edited);
    assert.equal(await loadedName(), "Slow drift");
    await waitForSourceZero(true);

    await clickName("Bright");
    await waitForDialog("Load “Bright”?");
    await session.click(await buttonByText(dialog("Load “Bright”?"), "Load"));
    await session.waitFor("return document.querySelector('[role=tree] [title=\"The loaded preset\"]')?.textContent.trim() === 'Bright';", {
      ...WAIT,
      what: "Bright to load",
    });
    assert.equal(await sourceRowTitle(0), "1 · Triangle, 2.0 Hz");
    await waitForSourceZero(false);

    // An edit of Bright, then back to Slow drift: asked again, and the saved
    // patch comes back in the page and the engine; the file was not touched.
    await session.click(await session.findElement('.routing input[aria-label="1 · Triangle on"]'));
    await waitForSourceZero(true);
    await clickName("Slow drift");
    await waitForDialog("Load “Slow drift”?");
    assert.equal(
      await dialogText("Load “Slow drift”?", "p"),
      "This discards your changes to “Bright”. Save first if you want to keep it.",
    );
    await session.click(await buttonByText(dialog("Load “Slow drift”?"), "Load"));
    await session.waitFor("return document.querySelector('[role=tree] [title=\"The loaded preset\"]')?.textContent.trim() === 'Slow drift';", {
      ...WAIT,
      what: "Slow drift to load",
    });
    assert.deepEqual(await pagePatch(), JSON.parse(slowFile));
    assert.equal(await sourceRowTitle(0), "1 · Sine, 0.25 Hz");
    assert.deepEqual(await badges(), []);
    await waitForSourceZero(false);
    assert.equal(await readFile(join(dirs.presets, "Slow drift.qlorn"), "utf8"), slowFile);
  });

  test("a preset file the engine's reader refuses is refused with the reader's text; the patch stays and edits reach the engine", async () => {
    const before = await pagePatch();
    const slow = JSON.parse(await readFile(join(dirs.presets, "Slow drift.qlorn"), "utf8"));
    const fast = structuredClone(slow);
    fast.sources[0].rate.hz = "fast";
    const sinus = structuredClone(slow);
    sinus.sources[0].shape = { kind: "sinus" };
    await writeFile(join(dirs.presets, "Fast.qlorn"), JSON.stringify(fast));
    // Written over many lines, as a person edits a preset: the error points
    // at the line of the file, not into the page's text of the patch.
    const sinusFile = JSON.stringify(sinus, null, 2);
    const sinusLine = sinusFile.split("\n").findIndex((line) => line.includes('"sinus"')) + 1;
    await writeFile(join(dirs.presets, "Sinus.qlorn"), sinusFile);
    // A tempo beyond the reader's numbers, which the page itself would read
    // as an infinity and write as null.
    const hugeFile = JSON.stringify({ ...slow, tempo: 1 }, null, 2).replace('"tempo": 1\n', '"tempo": 1e999\n');
    const hugeLine = hugeFile.split("\n").findIndex((line) => line.includes("1e999")) + 1;
    await writeFile(join(dirs.presets, "Huge.qlorn"), hugeFile);
    // An older shape, which the page's migration mends but the reader
    // refuses as written, above the real fault: the error names the fault
    // and sends the user to no line (the file's first refusal is of the
    // older shape).
    const older = structuredClone(sinus);
    older.sources[1].shape = { kind: "chaos", system: "lorenz" };
    older.sources.push(older.sources.shift());
    await writeFile(join(dirs.presets, "Older.qlorn"), JSON.stringify(older, null, 2));
    await session.click(await byLabel("Refresh presets"));
    await waitForNames(["Bright", "Broken", "Fast", "Huge", "Odd", "Older", "Sinus", "Slow drift"]);
    const rows = [
      ["Broken", /^“Broken” can't be loaded: EOF while parsing .* at line 1 column \d+$/],
      ["Odd", /^“Odd” can't be loaded: missing field `sources` at line 1 column \d+$/],
      ["Fast", /^“Fast” can't be loaded: invalid type: string "fast", expected f32 at line 1 column \d+$/],
      ["Sinus", new RegExp(`^“Sinus” can't be loaded: unknown variant \`sinus\`, expected one of \`sine\`, .* at line ${sinusLine} column \\d+$`)],
      ["Huge", new RegExp(`^“Huge” can't be loaded: number out of range at line ${hugeLine} column \\d+$`)],
      ["Older", /^“Older” can't be loaded: unknown variant `sinus`, expected one of `sine`, (?!.* at line \d+ column \d+$)/],
    ];
    for (const [name, message] of rows) {
      // Nothing unsaved: loading runs at once, without a question.
      await clickName(name);
      await waitForPanelError(`“${name}”`);
      assert.match(await panelError(), message, name);
      assert.equal(await session.execute("return document.querySelector('[role=dialog]') !== null;"), false);
      assert.equal(await loadedName(), "Slow drift", name);
      assert.deepEqual(await badges(), [], name);
      assert.deepEqual(await pagePatch(), before, name);
      assert.equal(await sourceRowTitle(0), "1 · Sine, 0.25 Hz", name);
      await waitForSourceZero(false);
    }
    // The engine still takes every edit: the first source off, then on again.
    await session.click(await session.findElement('.routing input[aria-label="1 · Sine on"]'));
    await waitForSourceZero(true);
    await session.click(await session.findElement('.routing input[aria-label="1 · Sine on"]'));
    await waitForSourceZero(false);
    assert.deepEqual(await badges(), []);
    // Looking again clears the line.
    await rm(join(dirs.presets, "Fast.qlorn"));
    await rm(join(dirs.presets, "Sinus.qlorn"));
    await rm(join(dirs.presets, "Huge.qlorn"));
    await rm(join(dirs.presets, "Older.qlorn"));
    await session.click(await byLabel("Refresh presets"));
    await session.waitFor("return document.querySelector('[role=tree] .error') === null;", { ...WAIT, what: "the line to clear" });
    await waitForNames(["Bright", "Broken", "Odd", "Slow drift"]);
  });

  test("renaming and deleting move and remove the files; refused renames show the store's text and change no file", async () => {
    const bright = await readFile(join(dirs.presets, "Bright.qlorn"), "utf8");

    await rename("Bright", "Shimmer");
    await waitForNames(["Broken", "Odd", "Shimmer", "Slow drift"]);
    let files = await presetFiles();
    assert.equal(files["Shimmer.qlorn"], bright);
    assert.equal("Bright.qlorn" in files, false);

    // The loaded preset keeps loaded under its new name.
    await rename("Slow drift", "Slow drift II");
    await waitForNames(["Broken", "Odd", "Shimmer", "Slow drift II"]);
    assert.equal(await loadedName(), "Slow drift II");
    assert.deepEqual(await badges(), []);

    files = await presetFiles();
    const refusals = [
      ["Slow drift II", "There's already a preset called “Slow drift II”"],
      [" Odd ", "There's already a preset called “Odd”"],
      ["a/b", "“a/b” can't be used as a preset name"],
      [".hidden", "“.hidden” can't be used as a preset name"],
    ];
    for (const [to, message] of refusals) {
      await rename("Shimmer", to);
      await waitForPanelError(message);
      assert.equal(await panelError(), message, to);
      assert.deepEqual(await presetFiles(), files, to);
      assert.deepEqual(await shownNames(), ["Broken", "Odd", "Shimmer", "Slow drift II"], to);
    }
    // Escape leaves the name as it was; the error stays until a rename or delete succeeds.
    await rowAction("Rename", "Shimmer");
    await session.waitFor("return document.activeElement?.matches('[role=tree] input.rename');", WAIT);
    await session.typeKeys("Other" + ESCAPE);
    await session.waitFor("return document.querySelector('[role=tree] input.rename') === null;", WAIT);
    assert.deepEqual(await presetFiles(), files);
    assert.equal(await panelError(), refusals.at(-1)[1]);

    await rowAction("Delete", "Shimmer");
    await waitForNames(["Broken", "Odd", "Slow drift II"]);
    assert.equal("Shimmer.qlorn" in (await presetFiles()), false);
    assert.equal(await panelError(), "");

    // Deleting the loaded preset leaves its patch, now unsaved.
    const patch = await pagePatch();
    await rowAction("Delete", "Slow drift II");
    await waitForNames(["Untitled", "Broken", "Odd"]);
    assert.deepEqual(await badges(), ["unsaved"]);
    assert.deepEqual(Object.keys(await presetFiles()), ["Broken.qlorn", "Odd.qlorn", "notes.txt"]);
    assert.deepEqual(await pagePatch(), patch);
    await waitForSourceZero(false);
  });

  test("the Save dialog keeps the store's refusal in place, and notes and replaces an existing preset", async () => {
    const files = await presetFiles();
    await session.click(await buttonByText(".top", "Save"));
    await waitForDialog("Save preset");
    const field = await session.findElement(`${dialog("Save preset")} input[aria-label="Preset name"]`);
    await session.sendKeys(field, "../escape" + ENTER);
    await session.waitFor(`return document.querySelector(${JSON.stringify(dialog("Save preset") + " .error")}) !== null;`, {
      ...WAIT,
      what: "the refusal in the dialog",
    });
    assert.equal(await dialogText("Save preset", ".error"), "“../escape” can't be used as a preset name");
    assert.deepEqual(await presetFiles(), files);
    assert.deepEqual((await readdir(join(dirs.presets, ".."))).sort(), ["Presets"]);

    // Another existing name: the note first, then the file is replaced.
    await session.sendKeys(field, CONTROL + "a" + CONTROL + BACKSPACE + "Broken");
    await session.waitFor(`return document.querySelector(${JSON.stringify(dialog("Save preset") + " .note")}) !== null;`, {
      ...WAIT,
      what: "the replacement note",
    });
    assert.equal(await dialogText("Save preset", ".note"), "A preset called “Broken” exists: saving replaces it.");
    await session.click(await buttonByText(`${dialog("Save preset")} footer`, "Save"));
    await waitForDialog("Save preset", false);
    await session.waitFor("return document.querySelector('[role=tree] [title=\"The loaded preset\"]')?.textContent.trim() === 'Broken';", {
      ...WAIT,
      what: "Broken to become the loaded preset",
    });
    const now = await presetFiles();
    assert.deepEqual(JSON.parse(now["Broken.qlorn"]), await pagePatch());
    assert.equal(now["Odd.qlorn"], files["Odd.qlorn"]);
    await waitForNames(["Broken", "Odd"]);
  });
});
