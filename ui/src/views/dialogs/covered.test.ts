// Hiding what an open dialog covers: a child whose shown part lies inside a
// dialog's box (clear of its rounded edge) is hidden, one that shows beside
// the dialog or past its edge stays, a part clipped away by a scrolling
// ancestor counts as not shown, and closing the dialog shows everything.
import { afterEach, describe, expect, it } from 'vitest';
import { hideCoveredParts, placeDialog } from './covered';

type Rect = { left: number; top: number; width: number; height: number };

function place(element: HTMLElement, { left, top, width, height }: Rect) {
  element.getBoundingClientRect = () => ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top }) as DOMRect;
}

const rect = ({ left, top, width, height }: Rect) =>
  ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top }) as DOMRect;

const ends: (() => void)[] = [];
afterEach(() => {
  ends.splice(0).forEach((end) => end());
  document.body.replaceChildren();
});

// A scrolling panel (0..300 high) holding a container of one child per rect.
function setUp(children: Rect[]) {
  const panel = document.createElement('div');
  panel.style.overflow = 'auto';
  place(panel, { left: 0, top: 0, width: 1000, height: 300 });
  const container = document.createElement('div');
  place(container, { left: 0, top: 0, width: 1000, height: 2000 });
  const parts = children.map((r) => {
    const child = document.createElement('div');
    place(child, r);
    container.append(child);
    return child;
  });
  panel.append(container);
  document.body.append(panel);
  const { destroy } = hideCoveredParts(container);
  ends.push(destroy);
  return parts.map((p) => () => p.style.visibility === 'hidden');
}

describe('hiding what a dialog covers', () => {
  it('hides only the parts inside an open dialog, and shows them all when it closes', () => {
    const [inside, beside, onEdge, scrolledAway, halfScrolled] = setUp([
      { left: 100, top: 100, width: 50, height: 20 },
      { left: 10, top: 100, width: 50, height: 20 },
      { left: 100, top: 52, width: 50, height: 20 },
      { left: 100, top: 900, width: 50, height: 20 },
      { left: 100, top: 290, width: 50, height: 30 },
    ]);
    const dialog = {};
    expect(inside()).toBe(false);
    placeDialog(dialog, rect({ left: 80, top: 50, width: 800, height: 600 }));
    expect([inside(), beside(), onEdge(), scrolledAway(), halfScrolled()]).toEqual([true, false, false, true, true]);
    placeDialog(dialog, rect({ left: 80, top: 50, width: 800, height: 100 }));
    expect([inside(), halfScrolled()]).toEqual([true, false]);
    placeDialog(dialog, null);
    expect([inside(), beside(), onEdge(), scrolledAway(), halfScrolled()]).toEqual([false, false, false, false, false]);
  });

  it('counts a part covered by any of two open dialogs, and shows it again when that one closes', () => {
    const [left, right] = setUp([
      { left: 50, top: 50, width: 40, height: 20 },
      { left: 600, top: 50, width: 40, height: 20 },
    ]);
    const first = {};
    const second = {};
    placeDialog(first, rect({ left: 0, top: 0, width: 300, height: 300 }));
    placeDialog(second, rect({ left: 500, top: 0, width: 300, height: 300 }));
    expect([left(), right()]).toEqual([true, true]);
    placeDialog(second, null);
    expect([left(), right()]).toEqual([true, false]);
    placeDialog(first, null);
  });
});
