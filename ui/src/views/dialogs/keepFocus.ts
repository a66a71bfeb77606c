// Dialogs keep the keyboard. While a modal is in front, Tab and Shift+Tab go
// round its own controls: the controls behind its backdrop cannot be used
// there. When it closes, the focus goes back to the control that had it when
// the dialog opened; when that control has gone meanwhile (a save button of a
// row that the save took away), to the first control of the nearest part
// around it that is still there. The same return serves a control that takes
// itself away (an output's Remove goes with the output's editor).

const FOCUSABLE = 'a[href], button, input, select, textarea, [tabindex], [contenteditable]';

// Whether Tab can reach `element`: not taken out of the order, not disabled,
// not under an inert part, shown and visible. A control only made transparent
// (the Settings dialog's radio buttons under their swatches) still counts.
function reachable(element: HTMLElement): boolean {
  if (element.tabIndex < 0 || element.matches(':disabled') || element.closest('[inert]')) return false;
  if (element instanceof HTMLInputElement && element.type === 'hidden') return false;
  return element.getClientRects().length > 0 && getComputedStyle(element).visibility === 'visible';
}

const isRadio = (element: Element): element is HTMLInputElement => element instanceof HTMLInputElement && element.type === 'radio';

// The places Tab stops at inside `container`, in document order. A group of
// radio buttons is one stop, at its chosen button (at each of them while none
// is chosen, as the first going forward and the last going back are the ones
// a browser stops at).
export function tabStops(container: Element): HTMLElement[] {
  const all = [...container.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(reachable);
  const chosenGroups = new Set(all.filter((e) => isRadio(e) && e.checked && e.name !== '').map((e) => (e as HTMLInputElement).name));
  return all.filter((e) => !isRadio(e) || e.checked || !chosenGroups.has(e.name));
}

// Moves a Tab or Shift+Tab pressed while the dialog `panel` is in front to
// where it would go if the dialog were all there is: from its last control to
// its first, from its first (or the panel itself) to its last, and from
// anywhere outside it (the page's body after a press on the backdrop) into
// it. Every other Tab is left to the browser. A dialog without a control
// keeps the focus on its panel.
export function keepTabInside(event: KeyboardEvent, panel: HTMLElement): void {
  if (event.key !== 'Tab' || event.ctrlKey || event.altKey || event.metaKey || event.defaultPrevented) return;
  const stops = tabStops(panel);
  const active = document.activeElement;
  const first = stops[0];
  const last = stops[stops.length - 1];
  let to: HTMLElement | undefined;
  if (!first || !last) to = panel;
  else if (!(active instanceof Node) || !panel.contains(active)) to = event.shiftKey ? last : first;
  else if (event.shiftKey) to = first.compareDocumentPosition(active) & Node.DOCUMENT_POSITION_FOLLOWING ? undefined : last;
  else to = last.compareDocumentPosition(active) & Node.DOCUMENT_POSITION_PRECEDING ? undefined : first;
  if (!to) return;
  event.preventDefault();
  to.focus();
}

// Where the focus was: the element that had it and, nearest first, the parts
// around it then, up to the dialog it lay in (a dialog's own return takes
// over beyond it) or the page's body.
export interface FocusPlace {
  element: HTMLElement | null;
  around: HTMLElement[];
}

export function focusPlace(): FocusPlace {
  const active = document.activeElement;
  if (!(active instanceof HTMLElement) || active === document.body) return { element: null, around: [] };
  const around: HTMLElement[] = [];
  for (let part = active.parentElement; part && part !== document.body; part = part.parentElement) {
    around.push(part);
    if (part.getAttribute('role') === 'dialog') break;
  }
  return { element: active, around };
}

// Gives the focus back to `place` once it has fallen to the page's body (the
// control that had it, or the dialog it was in, is gone); a control that took
// the focus meanwhile keeps it. The element itself when it can still take the
// focus, else the first control of the nearest part around it still in the
// page.
export function returnFocus(place: FocusPlace): void {
  const active = document.activeElement;
  if (active instanceof HTMLElement && active !== document.body && active.isConnected) return;
  const { element, around } = place;
  if (element?.isConnected) {
    element.focus();
    if (document.activeElement === element) return;
  }
  for (const part of around) {
    if (!part.isConnected) continue;
    const stop = tabStops(part)[0];
    if (stop) {
      stop.focus();
      return;
    }
  }
}
