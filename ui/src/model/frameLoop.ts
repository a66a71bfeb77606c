// The page's one animation loop: everything done per display frame (the
// live poll, the drawing pass of the canvases) is queued here and run from a
// single animation frame callback, the poll first, so a frame asks for at most
// one animation frame whatever runs in it. Nothing is asked for while nothing
// is queued: an idle page, or one whose window is hidden, runs no frames.
//
// It also holds whether anything that shows live values can be seen, which
// the views' drawing loop tells (`setLiveSeen`, `liveSeenAgain`) and the live
// poll asks (`liveSeen`, `whenLiveSeenAgain`): no poll is made for values
// nobody can see.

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

// Whether anything that shows live values can be seen, the page's own
// visibility aside; true until a view says otherwise.
let seenTest: () => boolean = () => true;
const resumers = new Set<() => void>();

export function setLiveSeen(test: () => boolean): void {
  seenTest = test;
}

export function liveSeen(): boolean {
  return seenTest();
}

// Tells the waiting live poll that live values can be seen again.
export function liveSeenAgain(): void {
  for (const resume of [...resumers]) resume();
}

export function whenLiveSeenAgain(resume: () => void): () => void {
  resumers.add(resume);
  return () => resumers.delete(resume);
}
