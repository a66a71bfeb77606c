// Builds the editors' test page (editors-page/) with Vite into a temporary
// folder, to be served and opened in Chromium (support/browser.mjs).
import { mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';

export async function buildEditorsPage() {
  const outDir = await mkdtemp(join(tmpdir(), 'lumerand-editors-page-'));
  await build({
    root: fileURLToPath(new URL('./editors-page/', import.meta.url)),
    configFile: false,
    logLevel: 'warn',
    plugins: [svelte({ configFile: false })],
    build: { outDir, emptyOutDir: true, target: 'es2022', assetsInlineLimit: (f) => (f.endsWith('.wasm') ? false : undefined) },
  });
  return outDir;
}
