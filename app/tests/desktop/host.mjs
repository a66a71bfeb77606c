// Helpers of the desktop tests: where the shell's test host, the update test
// host and the program are, a temporary home per test (data folders, and a
// recording xdg-open first on PATH that appends each argument vector it gets,
// as one JSON line, to a file), and a launcher that starts a program with
// that home, an environment of its own and its standard error kept in a file.
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { setTimeout as sleep } from "node:timers/promises";
import { inflateSync } from "node:zlib";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");

// The shell's test host from the dev build, unless LUMERAND_SHELL_HOST names another.
export const hostBinary = process.env.LUMERAND_SHELL_HOST ?? join(root, "build/dev/app/lumerand_shell_host");

// The program's start-up with its self-update pointed at a test's server
// (app/tests/desktop/update_host.cpp), from the dev build unless
// LUMERAND_UPDATE_HOST names another.
export const updateHostBinary =
  process.env.LUMERAND_UPDATE_HOST ?? join(root, "build/dev/app/lumerand_update_host");

// The program itself, from the dev build unless LUMERAND_PROGRAM names another
// (scripts/test names it; the benchmarks name the release build).
export const programBinary = process.env.LUMERAND_PROGRAM ?? join(root, "build/dev/app/vantorell_lumerand");

export async function makeTempHome() {
  const home = await mkdtemp(join(tmpdir(), "lumerand-shell-"));
  const bin = join(home, "bin");
  const openerLog = join(home, "xdg-open.log");
  await mkdir(bin);
  await writeFile(
    join(bin, "xdg-open"),
    `#!/usr/bin/env node
require("node:fs").appendFileSync(${JSON.stringify(openerLog)}, JSON.stringify(process.argv.slice(2)) + "\\n");
`,
  );
  await chmod(join(bin, "xdg-open"), 0o755);
  return {
    home,
    env: {
      HOME: home,
      XDG_DATA_HOME: join(home, "data"),
      XDG_CACHE_HOME: join(home, "cache"),
      XDG_CONFIG_HOME: join(home, "config"),
      PATH: `${bin}:${process.env.PATH}`,
    },
    // The argument vectors xdg-open was started with, in order.
    async openerCalls() {
      try {
        const text = await readFile(openerLog, "utf8");
        return text.trim().split("\n").filter(Boolean).map((line) => JSON.parse(line));
      } catch {
        return [];
      }
    },
    // Waits until xdg-open ran `count` times (it runs on its own, after the call answered).
    async waitForOpenerCalls(count, timeoutMs = 30000) {
      const end = Date.now() + timeoutMs;
      for (;;) {
        const calls = await this.openerCalls();
        if (calls.length >= count || Date.now() > end) return calls;
        await sleep(50);
      }
    },
    // A script that starts `binary` with the home's environment plus `env`,
    // standard error appended to a file, and the process id and the start
    // time (wall clock) written down just before the program takes over the
    // process (exec: WebKitWebDriver's child is the program, same id). Hand
    // its path to startProgram as the binary; a driver's own environment
    // then no longer matters.
    // `args` go before the ones the starter gives.
    async launcher(binary, env = {}, args = []) {
      const stderr = join(home, "stderr.log");
      const started = join(home, "started");
      const pid = join(home, "pid");
      const script = join(bin, `launch-${launchers++}`);
      const exports = Object.entries({ ...this.env, ...env })
        .map(([key, value]) => `export ${key}=${shellQuote(value)}\n`)
        .join("");
      await writeFile(
        script,
        `#!/bin/sh\n${exports}echo $$ > ${shellQuote(pid)}\ndate +%s%N > ${shellQuote(started)}\nexec ${[binary, ...args].map(shellQuote).join(" ")} "$@" 2>>${shellQuote(stderr)}\n`,
      );
      await chmod(script, 0o755);
      return {
        path: script,
        stderr: () => readFile(stderr, "utf8").catch(() => ""),
        // Milliseconds of the wall clock (as Date.now()) when the program started.
        startedAt: async () => Number(BigInt((await readFile(started, "utf8")).trim()) / 1000000n),
        // The program's process id (of its latest start).
        pid: async () => Number((await readFile(pid, "utf8")).trim()),
      };
    },
    // A program that just ended may still have helper processes writing
    // their caches here: retry while the folder refills.
    remove: () => rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }),
  };
}

let launchers = 0;

function shellQuote(text) {
  return `'${String(text).replaceAll("'", `'\\''`)}'`;
}

// The colour of the top-left pixel of a PNG (8-bit RGB or RGBA, not
// interlaced) as "#rrggbb". Whatever filter its first row uses, the first
// pixel of the first row is stored as it is, so no unfiltering is needed.
export function topLeftColour(png) {
  let at = 8;
  const data = [];
  let colourType;
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString("latin1", at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      if (body[8] !== 8 || body[12] !== 0) throw new Error("only 8-bit, non-interlaced PNG");
      colourType = body[9];
    }
    if (type === "IDAT") data.push(body);
    at += 12 + length;
  }
  if (colourType !== 2 && colourType !== 6) throw new Error(`PNG colour type ${colourType}`);
  const pixels = inflateSync(Buffer.concat(data));
  return "#" + [...pixels.subarray(1, 4)].map((b) => b.toString(16).padStart(2, "0")).join("");
}

// The colour of pixel (x, y) of a PNG (8-bit RGB or RGBA, not interlaced) as
// "#rrggbb": the rows are inflated and unfiltered (PNG filters 0 to 4) down
// to row y.
export function pixelColour(png, x, y) {
  let at = 8;
  const data = [];
  let width, colourType;
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString("latin1", at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      if (body[8] !== 8 || body[12] !== 0) throw new Error("only 8-bit, non-interlaced PNG");
      width = body.readUInt32BE(0);
      colourType = body[9];
    }
    if (type === "IDAT") data.push(body);
    at += 12 + length;
  }
  if (colourType !== 2 && colourType !== 6) throw new Error(`PNG colour type ${colourType}`);
  const bpp = colourType === 6 ? 4 : 3;
  const stride = width * bpp;
  const raw = inflateSync(Buffer.concat(data));
  let previous = Buffer.alloc(stride);
  let row = previous;
  for (let r = 0; r <= y; r++) {
    const filter = raw[r * (stride + 1)];
    const line = raw.subarray(r * (stride + 1) + 1, (r + 1) * (stride + 1));
    row = Buffer.alloc(stride);
    for (let i = 0; i < stride; i++) {
      const a = i >= bpp ? row[i - bpp] : 0;
      const b = previous[i];
      const c = i >= bpp ? previous[i - bpp] : 0;
      const predictor = [0, a, b, (a + b) >> 1, paeth(a, b, c)][filter];
      row[i] = (line[i] + predictor) & 0xff;
    }
    previous = row;
  }
  return "#" + [...row.subarray(x * bpp, x * bpp + 3)].map((v) => v.toString(16).padStart(2, "0")).join("");
}

function paeth(a, b, c) {
  const p = a + b - c;
  const [pa, pb, pc] = [Math.abs(p - a), Math.abs(p - b), Math.abs(p - c)];
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}
