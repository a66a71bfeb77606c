// One drawing pass per display frame for every canvas that asked for one
// (requests between two frames coalesce), between the performance marks
// "lumerand:draw-start" and "lumerand:draw-end" (measured as
// "lumerand:draw"), so the cost of all canvases is seen at once.

const dirty = new Set<() => void>();
let requested = false;
let passes = 0;

function flush() {
  requested = false;
  const draws = [...dirty];
  dirty.clear();
  performance.mark('lumerand:draw-start');
  for (const draw of draws) draw();
  performance.mark('lumerand:draw-end');
  performance.measure('lumerand:draw', 'lumerand:draw-start', 'lumerand:draw-end');
  // Observers see each entry as it is made; the timeline itself stays short.
  if (++passes % 600 === 0) {
    performance.clearMarks('lumerand:draw-start');
    performance.clearMarks('lumerand:draw-end');
    performance.clearMeasures('lumerand:draw');
  }
}

// Asks for `draw` to run in the next drawing pass (once, however often asked).
export function requestDraw(draw: () => void): void {
  if (dirty.has(draw)) return;
  dirty.add(draw);
  if (requested) return;
  requested = true;
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(flush);
  else setTimeout(flush, 0);
}

export function cancelDraw(draw: () => void): void {
  dirty.delete(draw);
}
