// The one drawing loop of all canvases: one pass per display frame, run from
// the page's animation loop (model/frameLoop) beside the live poll, for every
// canvas that asked for one (requests between two frames coalesce), between
// the performance marks "lumerand:draw-start" and "lumerand:draw-end"
// (measured as "lumerand:draw"), so the cost of all canvases is seen at once.
//
// A canvas draws only where it can be seen: a request of a canvas that is
// off screen (scrolled away, in a closed panel) or under an open modal's
// backdrop waits, once, until the canvas shows again. So the blurred backdrop
// of a modal stays still and is not blurred again every frame.
//
// It also tells the live poll whether live values can be seen: not while a
// modal covers the window and none of the canvases inside it is on screen.
import { nextFrame } from '../../model/frameLoop';
import { liveSeenAgain, setLiveSeen } from '../../model/live.svelte';
import { behindModal, modalOpen, whenUncovered } from '../dialogs/covered';

type Draw = () => void;

const dirty = new Set<Draw>();
// Requests of canvases that could not be seen, with their canvas.
const waiting = new Map<Draw, Element>();
let passes = 0;

// Whether each watched canvas intersects the window (true until known).
const onScreen = new Map<Element, boolean>();
let observer: IntersectionObserver | null = null;

// Only canvases inside the latest open modal (dialogs/covered.ts) draw.
function seen(element: Element | undefined, evenCovered = false): boolean {
  if (!element) return true;
  if (onScreen.get(element) === false) return false;
  return evenCovered || !behindModal(element);
}

// Live values can be seen while no modal is open, or while a watched canvas
// inside the latest one is on screen (the full-window grid's scopes).
setLiveSeen(() => {
  if (!modalOpen()) return true;
  for (const [element, shown] of onScreen) if (shown && !behindModal(element)) return true;
  return false;
});

function schedule() {
  nextFrame(flush);
}

function flush() {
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

// Moves the waiting requests whose canvas can now be seen into the next pass.
function release() {
  let any = false;
  for (const [draw, element] of waiting) {
    if (!seen(element)) continue;
    waiting.delete(draw);
    dirty.add(draw);
    any = true;
  }
  if (any) schedule();
}

// A closed modal uncovers what lay behind it.
whenUncovered(() => {
  release();
  liveSeenAgain();
});

// Asks for `draw` to run in the next drawing pass (once, however often asked);
// with its canvas given, only once that canvas can be seen. A drawing that
// happens once (a new size or scheme, not new samples) asks `evenCovered`:
// it is drawn under a modal's backdrop too, so that what shows through the
// backdrop follows a scheme chosen in the dialog.
export function requestDraw(draw: Draw, canvas?: Element, evenCovered = false): void {
  if (dirty.has(draw)) return;
  if (!seen(canvas, evenCovered)) {
    waiting.set(draw, canvas!);
    return;
  }
  waiting.delete(draw);
  dirty.add(draw);
  schedule();
}

export function cancelDraw(draw: Draw): void {
  dirty.delete(draw);
  waiting.delete(draw);
}

// Follows whether `canvas` is on screen; returns the function that stops.
export function watchOnScreen(canvas: Element): () => void {
  if (typeof IntersectionObserver === 'undefined') return () => {};
  observer ??= new IntersectionObserver((entries) => {
    for (const entry of entries) onScreen.set(entry.target, entry.isIntersecting);
    release();
    liveSeenAgain();
  });
  onScreen.set(canvas, true);
  observer.observe(canvas);
  return () => {
    observer?.unobserve(canvas);
    onScreen.delete(canvas);
  };
}
