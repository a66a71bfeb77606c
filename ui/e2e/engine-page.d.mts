// Types of engine-page.mjs.
import type { BrowserContext } from 'playwright-core';

export function buildEnginePage(): Promise<{ outDir: string; assets: string[] }>;
export function serveFolder(folder: string): Promise<{ url: string; requests: string[]; close: () => Promise<void> }>;
export function launchChromium(): Promise<{ context: BrowserContext; close: () => Promise<void> }>;
export function removeFolder(folder: string): Promise<void>;
