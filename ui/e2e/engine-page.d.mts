// Types of engine-page.mjs.
export function buildEnginePage(): Promise<{ outDir: string; assets: string[] }>;
export { launchChromium, removeFolder, serveFolder } from './support/browser.mjs';
