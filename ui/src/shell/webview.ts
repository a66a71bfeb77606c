// The shell's web-view module: the web view of the page's window and its zoom
// factor.
import { invoke } from './core';
import { Window, getCurrentWindow } from './window';

export class Webview {
  constructor(
    readonly label: string,
    readonly window: Window,
  ) {}

  // Scales the whole page by `factor` (1 is the natural size).
  setZoom(factor: number): Promise<void> {
    return invoke<null>('plugin:webview|set_webview_zoom', { label: this.label, value: factor }).then(() => undefined);
  }
}

export function getCurrentWebview(): Webview {
  const window = getCurrentWindow();
  return new Webview(window.label, window);
}
