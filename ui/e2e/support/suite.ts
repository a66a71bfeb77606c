// A browser test file's Chromium and the server of the page it tests: both
// started before the file's tests and closed after them, also when starting
// stopped half-way.
import { afterAll, beforeAll } from 'vitest';
import { launchChromium, type Chromium } from './chromium';
import type { StaticServer } from './static-server';

export interface BrowserSuite {
  readonly server: StaticServer;
  readonly browser: Chromium;
}

// `serve` starts the server (serveStatic for the built page, serveHarness for
// the frame harness); read the two fields inside the tests, once started.
export function browserSuite(serve: () => Promise<StaticServer>): BrowserSuite {
  const started: { server?: StaticServer; browser?: Chromium } = {};
  beforeAll(async () => {
    started.server = await serve();
    started.browser = await launchChromium();
  });
  afterAll(async () => {
    await started.browser?.close();
    await started.server?.close();
  });
  return started as BrowserSuite;
}
