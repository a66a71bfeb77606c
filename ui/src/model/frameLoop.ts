// The page's one animation loop: everything done per display frame (the
// live poll, the drawing pass of the canvases) is queued here and run from a
// single animation frame callback, the poll first, so a frame asks for at most
// one animation frame whatever runs in it. Nothing is asked for while nothing
// is queued: an idle page, or one whose window is hidden, runs no frames.

type Work = (now: number) => void;

const queued = new Set<Work>();
let requested = false;

function run(now: number) {
  requested = false;
  const works = [...queued];
  queued.clear();
  for (const work of works) work(now);
}

// Runs `work` once in the next display frame (once however often asked;
// works run in the order first asked).
export function nextFrame(work: Work): void {
  queued.add(work);
  if (requested) return;
  requested = true;
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(run);
  else setTimeout(() => run(performance.now()), 16);
}

export function cancelFrame(work: Work): void {
  queued.delete(work);
}
