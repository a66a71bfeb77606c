// Build and test settings of the page.
//
// The build emits the page script and styles as assets/index-<hash>.*, and
// each of the desktop shell's modules in its own file (core, window, webview,
// app, image, and the opener as dist-js), all loaded on demand; the browser
// engine's loader becomes assets/lumerand-<hash>.js once it exists.
//
// Vitest runs two projects: "page" (components and stores, src/**/*.test.ts,
// in jsdom) and "browser" (e2e/**/*.test.ts, in node, driving Chromium
// against the built page in dist/).
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { defineConfig } from 'vitest/config';

// Each shell module and the name of its file; the opener's file keeps the
// name the shell's opener module has always had.
const SHELL_CHUNKS: Record<string, string> = {
  core: 'core',
  window: 'window',
  webview: 'webview',
  app: 'app',
  image: 'image',
  opener: 'dist-js',
};

export default defineConfig({
  plugins: [svelte()],
  server: { host: '127.0.0.1', port: 5180, strictPort: true },
  // `vite preview` (scripts/serve-page, `npm run preview`) serves the built
  // page for a plain browser on the same address; when that port is taken it
  // takes the next free one and prints the address it got.
  preview: { host: '127.0.0.1', port: 5180, strictPort: false },
  build: {
    target: 'es2022',
    // The engine's WebAssembly stays a file of its own, however small.
    assetsInlineLimit: (file: string) => (file.endsWith('.wasm') ? false : undefined),
    rolldownOptions: {
      output: {
        codeSplitting: {
          // A shell module's own file holds that module only; the modules it
          // imports stay in theirs.
          includeDependenciesRecursively: false,
          groups: Object.entries(SHELL_CHUNKS).map(([module, name]) => ({
            name,
            test: new RegExp(`[\\\\/]src[\\\\/]shell[\\\\/]${module}\\.ts$`),
          })),
        },
      },
    },
  },
  test: {
    projects: [
      {
        extends: true,
        resolve: { conditions: ['browser'] },
        // Mounted views pay for compiling their components in their first
        // test; on a machine shared by parallel builds that alone can pass
        // the default 5 s.
        test: { name: 'page', environment: 'jsdom', include: ['src/**/*.test.ts'], testTimeout: 20_000 },
      },
      {
        extends: true,
        test: {
          name: 'browser',
          environment: 'node',
          include: ['e2e/**/*.test.ts'],
          // One browser file at a time: several Chromiums at once starve the
          // page's clock and its WebAssembly engine, which these tests time.
          fileParallelism: false,
          testTimeout: 60_000,
          hookTimeout: 60_000,
        },
      },
    ],
  },
});
