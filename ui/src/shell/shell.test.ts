// The shell's page modules against a fake bridge object: what each call
// posts, how answers and refusals come back, and the focus events.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { invoke, listen, NO_SHELL, type ShellBridge } from './core';
import { getCurrentWindow } from './window';
import { getCurrentWebview } from './webview';
import { getName, getVersion } from './app';
import { openUrl } from './opener';
import { Image } from './image';

type Call = { cmd: string; args: Record<string, unknown> };

// A bridge like the one the shell injects: every call is recorded and
// answered by `answer`; events go to the handlers registered with `listen`.
function fakeShell(answer: (call: Call) => { ok: unknown } | { err: string }) {
  const calls: Call[] = [];
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const shell: ShellBridge & { emit(event: string, payload: unknown): void } = {
    label: 'main',
    invoke(cmd, args = {}) {
      const call = { cmd, args };
      calls.push(call);
      const reply = answer(call);
      return 'ok' in reply ? Promise.resolve(reply.ok) : Promise.reject(reply.err);
    },
    listen(event, handler) {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event)!.add(handler);
      return () => handlers.get(event)!.delete(handler);
    },
    emit(event, payload) {
      for (const handler of handlers.get(event) ?? []) handler(payload);
    },
  };
  return { shell, calls };
}

const refusal = (cmd: string) => `Command ${cmd} not allowed by ACL`;

afterEach(() => {
  delete window.__LUMERAND_SHELL__;
});

describe('calls through the bridge', () => {
  let calls: Call[];
  beforeEach(() => {
    const fake = fakeShell(({ cmd }) => {
      switch (cmd) {
        case 'plugin:app|version': return { ok: '1.1.1' };
        case 'plugin:app|name': return { ok: 'Vantorell Lumerand' };
        case 'plugin:window|is_focused': return { ok: true };
        case 'plugin:opener|open_url': return { err: 'Not allowed to open url https://elsewhere.example/' };
        case 'live_values': return { ok: { beat: 2.5 } };
        default: return { ok: null };
      }
    });
    calls = fake.calls;
    window.__LUMERAND_SHELL__ = fake.shell;
  });

  it.each([
    ['app version', () => getVersion(), { cmd: 'plugin:app|version', args: {} }, '1.1.1'],
    ['app name', () => getName(), { cmd: 'plugin:app|name', args: {} }, 'Vantorell Lumerand'],
    ['focus state', () => getCurrentWindow().isFocused(), { cmd: 'plugin:window|is_focused', args: { label: 'main' } }, true],
    ['window drag', () => getCurrentWindow().startDragging(), { cmd: 'plugin:window|start_dragging', args: { label: 'main' } }, undefined],
    ['maximise', () => getCurrentWindow().toggleMaximize(), { cmd: 'plugin:window|toggle_maximize', args: { label: 'main' } }, undefined],
    ['zoom', () => getCurrentWebview().setZoom(1.25), { cmd: 'plugin:webview|set_webview_zoom', args: { label: 'main', value: 1.25 } }, undefined],
    ['a program command', () => invoke('live_values'), { cmd: 'live_values', args: {} }, { beat: 2.5 }],
    ['a program command with arguments', () => invoke('set_patch', { patch: '{}' }), { cmd: 'set_patch', args: { patch: '{}' } }, null],
  ])('%s posts its call and resolves with the answer', async (_name, call, posted, result) => {
    await expect(call()).resolves.toEqual(result);
    expect(calls).toEqual([posted]);
  });

  it('rejects with the error text itself', async () => {
    await expect(openUrl('https://elsewhere.example/')).rejects.toBe('Not allowed to open url https://elsewhere.example/');
    expect(calls).toEqual([{ cmd: 'plugin:opener|open_url', args: { url: 'https://elsewhere.example/' } }]);
  });
});

describe('refused calls', () => {
  it.each([
    ['zoom', () => getCurrentWebview().setZoom(2), 'plugin:webview|set_webview_zoom'],
    ['version', () => getVersion(), 'plugin:app|version'],
    ['maximise', () => getCurrentWindow().toggleMaximize(), 'plugin:window|toggle_maximize'],
  ])('%s rejects with the refusal text', async (_name, call, cmd) => {
    window.__LUMERAND_SHELL__ = fakeShell((c) => ({ err: refusal(c.cmd) })).shell;
    await expect(call()).rejects.toBe(refusal(cmd));
  });

  it('without the shell every call rejects', async () => {
    await expect(getVersion()).rejects.toBe(NO_SHELL);
  });
});

describe('focus events', () => {
  it('reports gaining and losing focus until stopped, and stops listening at the shell', async () => {
    const { shell, calls } = fakeShell(() => ({ ok: null }));
    window.__LUMERAND_SHELL__ = shell;
    const seen: boolean[] = [];
    const stop = await getCurrentWindow().onFocusChanged((focused) => seen.push(focused));
    shell.emit('lumerand://blur', null);
    shell.emit('lumerand://focus', null);
    shell.emit('lumerand://other', null);
    stop();
    shell.emit('lumerand://blur', null);
    expect(seen).toEqual([false, true]);
    expect(calls.map((c) => `${c.cmd} ${c.args.event}`)).toEqual([
      'plugin:event|listen lumerand://focus',
      'plugin:event|listen lumerand://blur',
      'plugin:event|unlisten lumerand://focus',
      'plugin:event|unlisten lumerand://blur',
    ]);
  });

  it('registers nothing when listening is refused', async () => {
    const { shell } = fakeShell((c) => (c.args.event === 'lumerand://blur' ? { err: refusal(c.cmd) } : { ok: null }));
    window.__LUMERAND_SHELL__ = shell;
    const seen: boolean[] = [];
    await expect(getCurrentWindow().onFocusChanged((focused) => seen.push(focused))).rejects.toBe(refusal('plugin:event|listen'));
    shell.emit('lumerand://focus', null);
    shell.emit('lumerand://blur', null);
    expect(seen).toEqual([]);
  });

  it('a listener gets the payload the shell emits', async () => {
    const { shell } = fakeShell(() => ({ ok: null }));
    window.__LUMERAND_SHELL__ = shell;
    const payloads: unknown[] = [];
    await listen('lumerand://focus', (payload) => payloads.push(payload));
    shell.emit('lumerand://focus', null);
    expect(payloads).toEqual([null]);
  });
});

describe('Image', () => {
  it('holds RGBA pixels and refuses a wrong byte count', () => {
    const image = new Image(new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]), 2, 1);
    expect(image.pixel(1, 0)).toEqual([5, 6, 7, 8]);
    expect(() => new Image(new Uint8Array(7), 2, 1)).toThrow('needs 8 bytes, not 7');
  });
});
