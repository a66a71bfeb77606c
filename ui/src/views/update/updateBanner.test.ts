// The update banner: when it asks, what it shows for each answer, and how
// "Later" and a failed or repeated install behave.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import UpdateBanner from './UpdateBanner.svelte';
import { CHECK_DELAY_MS, UpdateBannerState, type UpdateCommand } from './updateBanner.svelte';

const SITE = 'https://vantorell.example/';

// A program whose answers the test sets; install answers stay open until the
// test settles them.
function program(check: () => Promise<unknown>) {
  const calls: string[] = [];
  const installs: { resolve: () => void; reject: (text: string) => void }[] = [];
  const call: UpdateCommand = (name) => {
    calls.push(name);
    if (name === 'update_check') return check();
    return new Promise<void>((resolve, reject) => installs.push({ resolve, reject }));
  };
  return { call, calls, installs };
}

async function mounted(check: () => Promise<unknown>, desktop = true) {
  const fake = program(check);
  const banner = new UpdateBannerState(fake.call);
  const view = render(UpdateBanner, { banner, desktop, site: SITE });
  await vi.advanceTimersByTimeAsync(CHECK_DELAY_MS);
  return { ...fake, banner, view };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('update banner', () => {
  it('asks once, five seconds after it mounts, and only on the desktop', async () => {
    const fake = program(() => Promise.resolve(null));
    render(UpdateBanner, { banner: new UpdateBannerState(fake.call), desktop: true, site: SITE });
    await vi.advanceTimersByTimeAsync(CHECK_DELAY_MS - 1);
    expect(fake.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.calls).toEqual(['update_check']);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(fake.calls).toEqual(['update_check']);

    const browser = await mounted(() => Promise.resolve({ version: '2.0.0', notes: null }), false);
    expect(browser.calls).toEqual([]);
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('does not ask when it is removed before the delay', async () => {
    const fake = program(() => Promise.resolve(null));
    const view = render(UpdateBanner, { banner: new UpdateBannerState(fake.call), desktop: true, site: SITE });
    view.unmount();
    await vi.advanceTimersByTimeAsync(CHECK_DELAY_MS * 2);
    expect(fake.calls).toEqual([]);
  });

  it.each([
    ['no newer version', () => Promise.resolve(null), null],
    ['a failed check', () => Promise.reject('could not reach the update host'), null],
    ['an answer that is no release', () => Promise.resolve({ version: 2 }), null],
    ['a release without notes', () => Promise.resolve({ version: '1.2.0', notes: null }), ''],
    ['a release with notes', () => Promise.resolve({ version: '1.2.0', notes: 'Faster scopes' }), 'Faster scopes'],
  ])('%s', async (_name, check, notes) => {
    await mounted(check);
    const status = screen.queryByRole('status');
    if (notes === null) {
      expect(status).toBeNull();
      return;
    }
    expect(status).not.toBeNull();
    expect(screen.getByText('Vantorell Lumerand 1.2.0 is available')).toBeTruthy();
    expect(status!.querySelector('.notes')?.textContent ?? '').toBe(notes);
  });

  it('"Later" hides the banner for the rest of the page', async () => {
    const { calls } = await mounted(() => Promise.resolve({ version: '1.2.0', notes: null }));
    await fireEvent.click(screen.getByRole('button', { name: 'Later' }));
    expect(screen.queryByRole('status')).toBeNull();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(calls).toEqual(['update_check']);
  });

  it('a failed install shows its own text, and trying again clears it while it runs', async () => {
    const { installs, calls } = await mounted(() => Promise.resolve({ version: '1.2.0', notes: 'Notes' }));
    const primary = () => screen.getByRole('button', { name: /Update and restart|Updating/ });

    await fireEvent.click(primary());
    expect(primary().textContent?.trim()).toBe('Updating');
    expect((primary() as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Later' }) as HTMLButtonElement).disabled).toBe(true);

    installs[0].reject('the signature does not verify');
    await vi.advanceTimersByTimeAsync(0);
    const failure = `The update didn't finish. You can download it from ${SITE}.`;
    expect(screen.getByText(failure)).toBeTruthy();
    expect(screen.queryByText('the signature does not verify')).toBeNull();
    expect(screen.queryByText('Notes')).toBeNull();
    expect(primary().textContent?.trim()).toBe('Update and restart');

    await fireEvent.click(primary());
    expect(screen.queryByText(failure)).toBeNull();
    expect(calls).toEqual(['update_check', 'update_install', 'update_install']);
  });
});
