// Follows an element's client size (its padding box, as clientWidth and
// clientHeight give it) through a size observer, as an attachment:
// `{@attach clientSize((width, height) => ...)}`. Unlike bind:clientWidth it
// never reads the size while the page mounts: each such read makes the
// browser lay out the whole page built so far, again for every binding. The
// observer reports the size right after the first layout, before the first
// paint, and again whenever it changes.
import type { Attachment } from 'svelte/attachments';

export function clientSize(set: (width: number, height: number) => void): Attachment<HTMLElement> {
  return (element) => {
    if (typeof ResizeObserver === 'undefined') {
      set(element.clientWidth, element.clientHeight);
      return;
    }
    // Read in the observer's callback, where the page is laid out already.
    const observer = new ResizeObserver(() => set(element.clientWidth, element.clientHeight));
    observer.observe(element);
    return () => observer.disconnect();
  };
}
