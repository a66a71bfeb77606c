// The frame harness for browser tests: built once per run into
// e2e/harness/dist and served from 127.0.0.1.
import { build } from 'vite';
import { fileURLToPath } from 'node:url';
import { serveStatic, type StaticServer } from './static-server';

const CONFIG = fileURLToPath(new URL('../harness/vite.config.ts', import.meta.url));
const DIST = fileURLToPath(new URL('../harness/dist', import.meta.url));

let built: Promise<unknown> | undefined;

export async function serveHarness(): Promise<StaticServer> {
  built ??= build({ configFile: CONFIG, logLevel: 'error' });
  await built;
  return serveStatic(DIST);
}
