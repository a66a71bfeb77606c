// The double-tap gesture: two primary presses less than 350 ms and 24 px
// apart run a reset, right after the second press has been handled so that
// the reset wins over what the press did. A third quick press starts a pair.

export const DOUBLE_TAP_MS = 350;
export const DOUBLE_TAP_PX = 24;

interface Press {
  time: number;
  x: number;
  y: number;
}

// The memory of one element: `press` says whether this press completes a pair.
export class TapMemory {
  private last: Press | null = null;

  press(time: number, x: number, y: number): boolean {
    const last = this.last;
    if (last && time - last.time < DOUBLE_TAP_MS && Math.hypot(x - last.x, y - last.y) < DOUBLE_TAP_PX) {
      this.last = null;
      return true;
    }
    this.last = { time, x, y };
    return false;
  }
}

function isDisabled(element: Element): boolean {
  return (element as HTMLButtonElement).disabled === true || element.getAttribute('aria-disabled') === 'true';
}

// Attaches the gesture (usable as a Svelte action); the action can be replaced.
export function doubleTap(element: HTMLElement, action: () => void) {
  let reset = action;
  const memory = new TapMemory();
  const onPress = (event: PointerEvent) => {
    if (event.button !== 0 || isDisabled(element)) return;
    if (memory.press(event.timeStamp, event.clientX, event.clientY)) setTimeout(() => reset(), 0);
  };
  element.addEventListener('pointerdown', onPress);
  return {
    update(next: () => void) {
      reset = next;
    },
    destroy() {
      element.removeEventListener('pointerdown', onPress);
    },
  };
}
