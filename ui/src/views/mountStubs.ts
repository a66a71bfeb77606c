// What jsdom lacks for mounting the page's views in tests: size observers
// (the scopes and the routing view follow their size), media queries (the
// pixel ratio and reduced motion) and canvas drawing contexts (the scopes
// then draw nothing). Call stubLayout() in a test file's beforeAll.
import { vi } from 'vitest';

class QuietObserver {
  observe() {}
  unobserve() {}
  disconnect() {}
}

export function stubLayout(): void {
  vi.stubGlobal('ResizeObserver', QuietObserver);
  vi.stubGlobal('matchMedia', (query: string) => ({
    matches: false,
    media: query,
    addEventListener() {},
    removeEventListener() {},
    addListener() {},
    removeListener() {},
  }));
  HTMLCanvasElement.prototype.getContext = (() => null) as never;
}

// Two schemes whose heat colours differ, as the page's themes do, so that a
// test can switch the root's data-theme and see the tap colours follow.
export function stubTwoSchemes(): void {
  const style = document.createElement('style');
  style.textContent = `
    :root { --heat-pos: 10, 20, 30; --heat-neg: 40, 50, 60; }
    :root[data-theme='light'] { --heat-pos: 200, 100, 0; --heat-neg: 0, 100, 200; }`;
  document.head.append(style);
}
