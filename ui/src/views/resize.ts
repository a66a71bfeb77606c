// Size watching for canvases: `watchSize` runs a redraw whenever an element's
// size changes; between `holdResizes` and `releaseResizes` (a side panel
// sliding) the redraws are collected and each runs once at the release.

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

export function watchSize(element: Element, redraw: () => void): () => void {
  if (typeof ResizeObserver === 'undefined') return () => {};
  const observer = new ResizeObserver(() => {
    if (held) pending.add(redraw);
    else redraw();
  });
  observer.observe(element);
  return () => {
    observer.disconnect();
    pending.delete(redraw);
  };
}
