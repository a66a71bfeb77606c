// Waits until what a page shows has stopped changing on its own: its fonts
// have loaded, every running transition and animation has finished, and a
// display frame has been drawn after that, so that any change the page's
// framework made in reply to the last action is laid out and painted.
import type { Page } from 'playwright-core';

export function settled(page: Page): Promise<void> {
  return page.evaluate(async () => {
    await document.fonts.ready;
    // Infinite animations (a blinking lamp) never finish; only the ones that
    // end are waited for.
    const ending = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity);
    await Promise.all(ending.map((a) => a.finished.catch(() => {})));
    await new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
  });
}
