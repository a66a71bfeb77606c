// The focus guard: the press that brings the window to the front must not
// close a popup. The guard is on while the window lacks focus, goes off 400 ms
// after it gains focus, and any press turns an active guard off right after
// that press has been handled.

import { followFocus, isDesktop } from '../../model/host';

const SETTLE_MS = 400;

const guard = $state({ on: false });
let settleTimer: ReturnType<typeof setTimeout> | undefined;

// Tells whether a popup must ignore an outside press now.
export function justFocused(): boolean {
  return guard.on;
}

function focusChanged(focused: boolean) {
  clearTimeout(settleTimer);
  settleTimer = undefined;
  if (!focused) {
    guard.on = true;
    return;
  }
  settleTimer = setTimeout(() => {
    settleTimer = undefined;
    guard.on = false;
  }, SETTLE_MS);
}

// Where focus changes come from: the desktop window or the browser window.
// `follow` calls its handler on every change and returns the stop function.
export interface FocusSource {
  initial(): Promise<boolean> | boolean;
  follow(handler: (focused: boolean) => void): Promise<() => void> | (() => void);
}

export const browserFocus: FocusSource = {
  initial: () => document.hasFocus(),
  follow(handler) {
    const onFocus = () => handler(true);
    const onBlur = () => handler(false);
    window.addEventListener('focus', onFocus);
    window.addEventListener('blur', onBlur);
    return () => {
      window.removeEventListener('focus', onFocus);
      window.removeEventListener('blur', onBlur);
    };
  },
};

// The page's focus source: the desktop window's in the shell, the browser
// window's elsewhere.
export const pageFocus: FocusSource = isDesktop
  ? { initial: () => document.hasFocus(), follow: (handler) => followFocus(handler) }
  : browserFocus;

// Starts the guard; returns the function that stops it.
export function startFocusGuard(source: FocusSource = browserFocus): () => void {
  guard.on = typeof document !== 'undefined' && !document.hasFocus();
  let stopped = false;
  let stopFollow: (() => void) | undefined;

  const onPress = () => {
    if (guard.on) setTimeout(() => (guard.on = false), 0);
  };
  window.addEventListener('pointerdown', onPress, true);

  Promise.resolve(source.initial()).then(
    (focused) => {
      if (!stopped) guard.on = !focused;
    },
    () => {},
  );
  Promise.resolve(source.follow(focusChanged)).then(
    (stop) => (stopped ? stop() : (stopFollow = stop)),
    () => {},
  );

  return () => {
    stopped = true;
    stopFollow?.();
    clearTimeout(settleTimer);
    window.removeEventListener('pointerdown', onPress, true);
  };
}
