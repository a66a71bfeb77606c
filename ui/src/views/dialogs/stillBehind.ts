// Live readouts written as text, a transform, a class or a field's value,
// which keep still while they lie behind an open modal. A browser blurs a
// modal's backdrop again whenever anything under it changes, so a readout that
// moved behind the modal on every frame would make the page blur it every
// frame. Behind a modal the newest value is only kept, and written at once when
// the modal closes (covered.ts's `behindModal` and `whenUncovered`); readouts
// inside the modal in front keep moving.
//
// Each is an action taking the value to show: `use:liveText={text}`,
// `use:liveTransform={transform}`, `use:liveClass={[name, on]}`,
// `use:liveAttribute={[name, text]}`, `use:liveValue={text}` (an input's
// value). The element's own markup leaves
// that part to the action. The first value is written also behind a modal, so
// that a readout mounted there does not show empty.
import { behindModal, whenUncovered } from './covered';

type Write<T> = (element: HTMLElement, value: T) => void;

function stillBehindModal<T>(write: Write<T>) {
  return (element: HTMLElement, value: T): { update: (value: T) => void; destroy: () => void } => {
    let newest = value;
    // Whether a value came while the element was behind a modal.
    let late = false;
    write(element, value);
    const stop = whenUncovered(() => {
      if (!late || behindModal(element)) return;
      late = false;
      write(element, newest);
    });
    return {
      update(next: T) {
        newest = next;
        late = behindModal(element);
        if (!late) write(element, next);
      },
      destroy: stop,
    };
  };
}

export const liveText = stillBehindModal<string>((element, text) => {
  if (element.textContent !== text) element.textContent = text;
});

export const liveTransform = stillBehindModal<string>((element, transform) => {
  element.style.setProperty('transform', transform);
});

export const liveClass = stillBehindModal<readonly [string, boolean]>((element, [name, on]) => {
  if (element.classList.contains(name) !== on) element.classList.toggle(name, on);
});

export const liveAttribute = stillBehindModal<readonly [string, string]>((element, [name, text]) => {
  if (element.getAttribute(name) !== text) element.setAttribute(name, text);
});

export const liveValue = stillBehindModal<string>((element, text) => {
  const field = element as HTMLInputElement;
  if (field.value !== text) field.value = text;
});
