// The Chromium side of the browser-build tests and benchmark: builds the
// small test page (engine-page/) with Vite; serving it and starting Chromium
// are the shared helpers of support/browser.mjs.
import { mkdtemp, readdir } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

export { launchChromium, removeFolder, serveFolder } from './support/browser.mjs';

const PAGE_ROOT = fileURLToPath(new URL('./engine-page/', import.meta.url));

// Builds the page into a new temporary folder; answers the folder and the
// names of the files under assets/.
export async function buildEnginePage() {
  const outDir = await mkdtemp(join(tmpdir(), 'lumerand-engine-page-'));
  await build({
    root: PAGE_ROOT,
    configFile: false,
    logLevel: 'warn',
    build: { outDir, emptyOutDir: true },
  });
  return { outDir, assets: (await readdir(join(outDir, 'assets'))).sort() };
}

