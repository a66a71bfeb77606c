// Whether a drop-down shows its chosen entry cut (ending in an ellipsis): the
// entry's text, in the drop-down's font, is wider than the room inside its
// padding. An attachment, `{@attach choiceCut(text, (cut) => ...)}`, made
// again whenever the text changes; it measures after every change of the
// drop-down's size (through a size observer, which reports right after the
// first layout) and once the page's fonts have loaded. Without a size
// observer (no layout, as in jsdom) it reports nothing.
import type { Attachment } from 'svelte/attachments';

let context: CanvasRenderingContext2D | null | undefined;

function textWidth(text: string, style: CSSStyleDeclaration): number | null {
  context ??= document.createElement('canvas').getContext('2d');
  if (!context) return null;
  context.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
  return context.measureText(text).width;
}

export function choiceCut(text: string, set: (cut: boolean) => void): Attachment<HTMLSelectElement> {
  return (select) => {
    if (typeof ResizeObserver === 'undefined') return;
    let attached = true;
    const measure = () => {
      if (!attached) return;
      const style = getComputedStyle(select);
      const room = select.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      const width = textWidth(text, style);
      set(width !== null && width > room + 0.5);
    };
    const observer = new ResizeObserver(measure);
    observer.observe(select);
    void document.fonts?.ready.then(measure);
    return () => {
      attached = false;
      observer.disconnect();
    };
  };
}
