// Usage signals: what one record carries, when signals go out, the switch and
// the install identifier, and that nothing leaves without a configured endpoint.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createUsageSignals, platformText, signalText, type UsageEnvironment } from './usage';

const LINUX_UA = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)';

function setup(config = { endpoint: 'https://signals.example/v2/', appId: 'ABCDEF01-2345-6789-ABCD-EF0123456789' }) {
  const posts: { url: string; body: any[] }[] = [];
  const warnings: string[] = [];
  const env: UsageEnvironment = {
    fetch: async (url, init) => void posts.push({ url, body: JSON.parse(init.body as string) }),
    userAgent: LINUX_UA,
    maxTouchPoints: 0,
    language: 'en-GB',
    desktop: true,
    warn: (message) => warnings.push(message),
  };
  const signals = createUsageSignals(config, () => env);
  return { signals, posts, warnings, env };
}

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe('usage signals', () => {
  it('sends appLaunched at start of a fresh install with the hashed install identifier', async () => {
    const { signals, posts } = setup();
    signals.start();
    await signals.settled();
    const id = localStorage.getItem('vantorell.lumerand.installId')!;
    expect(id).toMatch(/^[0-9a-f-]{36}$/);
    expect(posts).toHaveLength(1);
    expect(posts[0].url).toBe('https://signals.example/v2/');
    const [record] = posts[0].body;
    expect(posts[0].body).toHaveLength(1);
    const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(id));
    const hex = Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
    expect(record).toMatchObject({
      type: 'appLaunched',
      clientUser: hex,
      appID: 'ABCDEF01-2345-6789-ABCD-EF0123456789',
      payload: { appVersion: '1.1.1', platform: 'Linux', locale: 'en-GB', channel: 'release' },
    });
    expect(JSON.stringify(record)).not.toContain(id);
  });

  it('keeps the install identifier across starts and draws a new session each time', async () => {
    const first = setup();
    first.signals.start();
    const second = setup();
    second.signals.start();
    await Promise.all([first.signals.settled(), second.signals.settled()]);
    const [a, b] = [first.posts[0].body[0], second.posts[0].body[0]];
    expect(a.clientUser).toBe(b.clientUser);
    expect(a.sessionID).not.toBe(b.sessionID);
  });

  it('sends nothing while switched off, one telemetryDisabled when switched off', async () => {
    localStorage.setItem('vantorell.lumerand.telemetry', 'off');
    const { signals, posts } = setup();
    expect(signals.enabled).toBe(false);
    signals.start();
    signals.signal('sourceAdded', { count: 3 });
    await signals.settled();
    expect(posts).toHaveLength(0);
    signals.setEnabled(true);
    await signals.settled();
    expect(posts).toHaveLength(0);
    signals.signal('sourceAdded', { count: 3 });
    signals.setEnabled(false);
    signals.signal('presetSaved');
    await signals.settled();
    expect(posts.map((p) => [p.body[0].type, p.body[0].payload.count])).toEqual([
      ['sourceAdded', '3'],
      ['telemetryDisabled', undefined],
    ]);
    expect(localStorage.getItem('vantorell.lumerand.telemetry')).toBe('off');
  });

  it('sends nothing without a configured endpoint, yet keeps an install identifier', async () => {
    const { signals, posts } = setup({ endpoint: '', appId: '' });
    signals.start();
    signals.signal('presetSaved');
    await signals.settled();
    expect(posts).toHaveLength(0);
    expect(localStorage.getItem('vantorell.lumerand.installId')).not.toBeNull();
  });

  it('replaces an unreadable identifier and warns on a failed send', async () => {
    localStorage.setItem('vantorell.lumerand.installId', '{not an id');
    const { signals, warnings, env } = setup();
    env.fetch = async () => {
      throw new TypeError('Failed to fetch');
    };
    signals.start();
    await signals.settled();
    expect(localStorage.getItem('vantorell.lumerand.installId')).toMatch(/^[0-9a-f-]{36}$/);
    expect(warnings).toEqual(['Telemetry signal appLaunched failed']);
  });

  it.each([
    [LINUX_UA, 0, true, 'Linux'],
    [LINUX_UA, 0, false, 'Web (Linux)'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 0, true, 'macOS'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 5, false, 'Web (iOS)'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 0, false, 'Web (Windows)'],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)', 5, false, 'Web (iOS)'],
    ['curl/8.0', 0, true, 'Other'],
  ])('platform of %s (%i touch points, desktop %j) is %s', (ua, touch, desktop, text) => {
    expect(platformText(ua, touch, desktop)).toBe(text);
  });

  it.each([
    ['cc', 'cc'],
    [3, '3'],
    [0.125, '0.125'],
    [true, 'true'],
    [new Date(Date.UTC(2024, 0, 2, 3, 4, 5)), '2024-01-02T03:04:05.000Z'],
    [{ a: 1 }, '{"a":1}'],
  ])('sends the value %j as %j', (value, text) => {
    expect(signalText(value)).toBe(text);
  });
});
