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
