// Size watching for canvases: `watchSize` runs a redraw whenever an element's
// size changes; between `holdResizes` and `releaseResizes` (a side panel
// sliding) the redraws are collected and each runs once at the release
// (`afterResizes` for an observer of one's own).

let held = false;
const pending = new Set<() => void>();

export function holdResizes(): void {
  held = true;
}

export function releaseResizes(): void {
  held = false;
  const redraws = [...pending];
  pending.clear();
  for (const redraw of redraws) redraw();
}

// Runs `run` now, or, while resizes are held, once at their release.
export function afterResizes(run: () => void): void {
  if (held) pending.add(run);
  else run();
}

// `redraw` gets the element's new content size in CSS pixels.
export function watchSize(element: Element, redraw: (width: number, height: number) => void): () => void {
  if (typeof ResizeObserver === 'undefined') return () => {};
  let size = { width: 0, height: 0 };
  const run = () => redraw(size.width, size.height);
  const observer = new ResizeObserver((entries) => {
    const box = entries[entries.length - 1].contentRect;
    size = { width: box.width, height: box.height };
    afterResizes(run);
  });
  observer.observe(element);
  return () => {
    observer.disconnect();
    pending.delete(run);
  };
}

// Runs `redraw` whenever the device pixel ratio changes (the window moved to
// another screen, or the page was zoomed); returns the function that stops.
export function watchPixelRatio(redraw: () => void): () => void {
  if (typeof matchMedia !== 'function') return () => {};
  let query: MediaQueryList | undefined;
  const follow = () => {
    query?.removeEventListener('change', changed);
    query = matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
    query.addEventListener('change', changed);
  };
  const changed = () => {
    follow();
    redraw();
  };
  follow();
  return () => query?.removeEventListener('change', changed);
}
