// Placing an amount slider's live marker. The marker moves on every live
// readout, so it is moved by a transform on a compositor layer of its own:
// the browser then neither lays out nor repaints anything for it, and only
// the marker's own pixels change on screen. The offset is taken to whole
// device pixels, so the layer is drawn sharp and not resampled, and a
// readout that moves the marker by less than a device pixel writes nothing.
// One size observer serves every marker's bar. Behind an open modal a marker
// keeps still (dialogs/covered.ts) and catches up when the modal closes.
import { behindModal, whenUncovered } from '../dialogs/covered';

// The marker is 2 CSS pixels wide and centred on its place.
const WIDTH = 2;

// The marker's left edge in CSS pixels from the bar's inner left edge, on a
// whole device pixel: `at` is its place as a fraction of the inner width. At
// either end it stays just inside the bar, which clips nothing.
export function markerOffset(at: number, width: number, ratio: number): number {
  const r = ratio > 0 ? ratio : 1;
  const left = Math.round((at * width - WIDTH / 2) * r);
  return Math.min(Math.max(left, 0), Math.floor((width - WIDTH) * r)) / r;
}

type Marker = { element: HTMLElement; at: number; width: number | null; offset: number | null };

const byBar = new Map<Element, Marker>();
let observer: ResizeObserver | null = null;
let stopUncovered: (() => void) | null = null;

// A new marker and a new bar width are placed also behind a modal; only the
// live moves wait.
function place(marker: Marker, evenCovered = true) {
  if (marker.width === null || (!evenCovered && behindModal(marker.element))) return;
  const offset = markerOffset(marker.at, marker.width, window.devicePixelRatio);
  if (offset === marker.offset) return;
  marker.offset = offset;
  marker.element.style.transform = `translateX(${offset}px)`;
}

function observe(bar: Element, marker: Marker) {
  if (typeof ResizeObserver === 'undefined') {
    marker.width = (bar as HTMLElement).clientWidth;
    return;
  }
  observer ??= new ResizeObserver((entries) => {
    for (const entry of entries) {
      const watched = byBar.get(entry.target);
      if (!watched) continue;
      watched.width = entry.contentRect.width;
      place(watched);
    }
  });
  observer.observe(bar);
}

// `use:liveMarker={at}` on the marker, a child of the bar: places it at `at`
// (a fraction of the bar's inner width) now and whenever `at` or the bar's
// width changes.
export function liveMarker(element: HTMLElement, at: number): { update: (at: number) => void; destroy: () => void } {
  const bar = element.parentElement!;
  const marker: Marker = { element, at, width: null, offset: null };
  byBar.set(bar, marker);
  stopUncovered ??= whenUncovered(() => byBar.forEach((marker) => place(marker)));
  observe(bar, marker);
  place(marker);
  return {
    update(next: number) {
      marker.at = next;
      place(marker, false);
    },
    destroy() {
      if (byBar.get(bar) === marker) byBar.delete(bar);
      observer?.unobserve(bar);
    },
  };
}
