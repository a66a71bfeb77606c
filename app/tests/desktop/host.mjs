// Helpers of the shell's desktop tests: where the test host is, and a
// temporary home per test (data folders, and a recording xdg-open first on
// PATH that appends each argument vector it gets, as one JSON line, to a file).
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { setTimeout as sleep } from "node:timers/promises";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");

// The shell's test host from the dev build, unless LUMERAND_SHELL_HOST names another.
export const hostBinary = process.env.LUMERAND_SHELL_HOST ?? join(root, "build/dev/app/lumerand_shell_host");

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
    async waitForOpenerCalls(count, timeoutMs = 5000) {
      const end = Date.now() + timeoutMs;
      for (;;) {
        const calls = await this.openerCalls();
        if (calls.length >= count || Date.now() > end) return calls;
        await sleep(50);
      }
    },
    remove: () => rm(home, { recursive: true, force: true }),
  };
}
