// Types of browser.mjs.
import type { BrowserContext } from 'playwright-core';

export function serveFolder(folder: string): Promise<{ url: string; requests: string[]; close: () => Promise<void> }>;
export function launchChromium(): Promise<{ context: BrowserContext; close: () => Promise<void> }>;
export function removeFolder(folder: string): Promise<void>;
