// What an open dialog hides need not be painted. A browser repaints and
// re-sorts the whole page's drawing whenever anything on it changes, so a
// large view left behind a dialog (the small modulation grid behind the
// full-window one) costs on every frame although the dialog hides most of it.
// A view marks such a container with `hideCoveredParts`: while an open
// dialog's opaque box holds the whole shown part of one of its children, that
// child is hidden (visibility only: layout, state and scrolling stay); the
// children that show around the dialog, through its blurred backdrop, stay.
//
// What lies behind an open modal also keeps still: `behindModal` tells live
// views (the canvases of scope/drawLoop.ts, the amount sliders' live markers,
// the readouts of stillBehind.ts) to
// leave their marks where they are, so that the blurred backdrop is not
// blurred again on every frame, and `whenUncovered` lets them catch up once
// the modal closes.

export type Box = { left: number; top: number; right: number; bottom: number };

// The open dialogs' boxes, drawn in clear of their rounded corners and border.
const dialogs = new Map<object, Box>();
const containers = new Set<HTMLElement>();
// How far in from a dialog's edges its box counts as opaque.
const EDGE = 12;

export function intersect(a: Box, b: Box): Box {
  return {
    left: Math.max(a.left, b.left),
    top: Math.max(a.top, b.top),
    right: Math.min(a.right, b.right),
    bottom: Math.min(a.bottom, b.bottom),
  };
}

// Whether a part shown at `shown` (cut by what clips it) lies inside one of
// the dialogs' `boxes`; nothing shown counts as covered.
export function isCovered(shown: Box, boxes: Iterable<Box>): boolean {
  if (shown.right <= shown.left || shown.bottom <= shown.top) return true;
  for (const box of boxes) {
    if (shown.left >= box.left && shown.top >= box.top && shown.right <= box.right && shown.bottom <= box.bottom) return true;
  }
  return false;
}

// The area in which `element`'s content can show: the window, cut by every
// ancestor that clips its content.
function clipOf(element: HTMLElement): Box {
  let box: Box = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
  for (let parent = element.parentElement; parent; parent = parent.parentElement) {
    if (/hidden|auto|scroll|clip/.test(getComputedStyle(parent).overflow)) box = intersect(box, parent.getBoundingClientRect());
  }
  return box;
}

function update(container: HTMLElement) {
  const clip = dialogs.size > 0 ? intersect(clipOf(container), container.getBoundingClientRect()) : null;
  for (const child of container.children) {
    const hide = clip !== null && isCovered(intersect(child.getBoundingClientRect(), clip), dialogs.values());
    const style = (child as HTMLElement).style;
    if (style.visibility !== (hide ? 'hidden' : '')) style.visibility = hide ? 'hidden' : '';
  }
}

// Hides each child of `container` while an open dialog covers it, checked
// again whenever a dialog or the container changes size. Used as
// `use:hideCoveredParts`; its end shows every child again.
export function hideCoveredParts(container: HTMLElement): { destroy: () => void } {
  containers.add(container);
  const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => update(container));
  observer?.observe(container);
  update(container);
  return {
    destroy() {
      observer?.disconnect();
      containers.delete(container);
      for (const child of container.children) (child as HTMLElement).style.visibility = '';
    },
  };
}

// A dialog (`owner`) now shows at `rect`, or has closed (null).
export function placeDialog(owner: object, rect: DOMRect | null): void {
  if (rect) {
    dialogs.set(owner, { left: rect.left + EDGE, top: rect.top + EDGE, right: rect.right - EDGE, bottom: rect.bottom - EDGE });
  } else {
    dialogs.delete(owner);
  }
  for (const container of containers) update(container);
}

// The open modals' elements, the latest last: only what lies inside the
// latest one is in front.
const modals: Element[] = [];
const uncoveredListeners = new Set<() => void>();

// A modal (`element`, its whole-window backdrop and dialog) is open from now
// on; the returned function closes it.
export function openModal(element: Element): () => void {
  modals.push(element);
  return () => {
    const at = modals.lastIndexOf(element);
    if (at >= 0) modals.splice(at, 1);
    for (const listener of uncoveredListeners) listener();
  };
}

export function modalOpen(): boolean {
  return modals.length > 0;
}

// Whether `element` lies behind the latest open modal.
export function behindModal(element: Element): boolean {
  const latest = modals[modals.length - 1];
  return latest !== undefined && !latest.contains(element);
}

// Runs `listener` whenever a modal closes; returns the function that stops.
export function whenUncovered(listener: () => void): () => void {
  uncoveredListeners.add(listener);
  return () => uncoveredListeners.delete(listener);
}
