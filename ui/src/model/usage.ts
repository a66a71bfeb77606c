// Anonymous usage signals: a named event with a few text values, posted as a
// one-record JSON array to the configured endpoint. Nothing is sent while the
// user has switched sharing off, and nothing at all unless the configuration
// names both an endpoint and an application identifier (none by default).
import config from '../../lumerand.config.json';
import { isDesktop } from './host';
import { readKey, writeKey } from './storage';
import { UsageSwitch } from './usageSwitch.svelte';

export const TELEMETRY_KEY = 'vantorell.lumerand.telemetry';
export const INSTALL_ID_KEY = 'vantorell.lumerand.installId';

export const APP_VERSION = '1.1.1';
export const CLIENT_NAME = 'lumerand-signals';
export const CLIENT_VERSION = '1.0.0';

// The service's key names: the record's, and the standard payload keys.
export const RECORD_KEYS = {
  appId: 'appID',
  user: 'clientUser',
  session: 'sessionID',
  type: 'type',
  clientVersion: 'telemetryClientVersion',
  testMode: 'isTestMode',
  payload: 'payload',
} as const;
export const PAYLOAD_KEYS = { version: 'appVersion', platform: 'platform', language: 'locale' } as const;

export interface UsageConfig {
  endpoint: string;
  appId: string;
}

export type SignalValue = string | number | boolean | Date | object | null;

export interface UsageEnvironment {
  fetch: (url: string, init: RequestInit) => Promise<unknown>;
  userAgent: string;
  maxTouchPoints: number;
  language: string;
  desktop: boolean;
  warn: (message: string, error: unknown) => void;
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export function randomUuid(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  // Outside secure contexts randomUUID is missing; build a version 4 UUID.
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const hex = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

// Lower-case hexadecimal SHA-256 of a text; null where the browser offers no
// digest (an identifier never leaves the page unhashed).
export async function sha256Hex(text: string): Promise<string | null> {
  if (!globalThis.crypto?.subtle) return null;
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (x) => x.toString(16).padStart(2, '0')).join('');
}

// "Linux", "macOS", "Windows", "iOS" or "Other"; in a plain browser wrapped
// as "Web (Linux)".
export function platformText(userAgent: string, maxTouchPoints: number, desktop: boolean): string {
  let platform: string;
  if (/iPad|iPhone/.test(userAgent) || (/Macintosh/.test(userAgent) && maxTouchPoints > 1)) platform = 'iOS';
  else if (/Windows/.test(userAgent)) platform = 'Windows';
  else if (/Mac/.test(userAgent)) platform = 'macOS';
  else if (/Linux/.test(userAgent)) platform = 'Linux';
  else platform = 'Other';
  return desktop ? platform : `Web (${platform})`;
}

// A payload value as the text that is sent.
export function signalText(value: SignalValue): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number') return String(value);
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  if (value instanceof Date) return value.toISOString();
  return JSON.stringify(value);
}

// The stored install identifier, or a new one that is stored at once.
export function installId(): string {
  const stored = readKey(INSTALL_ID_KEY);
  if (stored !== null && UUID.test(stored)) return stored;
  const fresh = randomUuid();
  writeKey(INSTALL_ID_KEY, fresh);
  return fresh;
}

interface Client {
  endpoint: string;
  appId: string;
  user: Promise<string | null>;
  session: string;
}

export function createUsageSignals(settings: UsageConfig, environment: () => UsageEnvironment) {
  const state = new UsageSwitch();
  state.enabled = readKey(TELEMETRY_KEY) !== 'off';
  let client: Client | null = null;
  let defaults: Record<string, string> = {};
  // Sends not yet posted or failed; settled() waits for them.
  const inFlight = new Set<Promise<void>>();

  function send(name: string, values: Record<string, SignalValue>): void {
    if (!client) return;
    const env = environment();
    const { endpoint, appId, session } = client;
    const payload: Record<string, string> = { ...defaults };
    for (const [key, value] of Object.entries(values)) {
      if (value !== undefined) payload[key] = signalText(value);
    }
    const sending: Promise<void> = client.user
      .then((user) => {
        if (user === null) return;
        const record = {
          [RECORD_KEYS.appId]: appId,
          [RECORD_KEYS.user]: user,
          [RECORD_KEYS.session]: session,
          [RECORD_KEYS.type]: name,
          [RECORD_KEYS.clientVersion]: `${CLIENT_NAME} ${CLIENT_VERSION}`,
          [RECORD_KEYS.testMode]: 'false',
          [RECORD_KEYS.payload]: payload,
        };
        return env.fetch(endpoint, {
          method: 'POST',
          headers: { 'content-type': 'application/json' },
          body: JSON.stringify([record]),
        });
      })
      .then(
        () => undefined,
        (error) => env.warn(`Telemetry signal ${name} failed`, error),
      )
      .finally(() => inFlight.delete(sending));
    inFlight.add(sending);
  }

  return {
    get enabled(): boolean {
      return state.enabled;
    },
    available: true,
    get started(): boolean {
      return client !== null;
    },

    // Once at page start: the install identifier is made (and stored) even
    // while signals are off; the client exists only when configured.
    start(): void {
      if (client) return;
      const id = installId();
      const env = environment();
      defaults = {
        [PAYLOAD_KEYS.version]: APP_VERSION,
        [PAYLOAD_KEYS.platform]: platformText(env.userAgent, env.maxTouchPoints, env.desktop),
        [PAYLOAD_KEYS.language]: env.language,
        channel: 'release',
      };
      if (!settings.endpoint || !settings.appId) return;
      const user = sha256Hex(id).catch(() => null);
      client = { endpoint: settings.endpoint, appId: settings.appId, user, session: randomUuid() };
      this.signal('appLaunched');
    },

    signal(name: string, values: Record<string, SignalValue> = {}): void {
      if (state.enabled) send(name, values);
    },

    setEnabled(on: boolean): void {
      state.enabled = on;
      writeKey(TELEMETRY_KEY, on ? 'on' : 'off');
      if (!on) send('telemetryDisabled', {});
    },

    // Resolves once every signal handed over so far has been posted or has
    // failed (and warned), however long hashing and the post take.
    async settled(): Promise<void> {
      while (inFlight.size > 0) await Promise.all(inFlight);
    },
  };
}

export type UsageSignals = ReturnType<typeof createUsageSignals>;

function browserEnvironment(): UsageEnvironment {
  return {
    fetch: (url, init) => fetch(url, init),
    userAgent: navigator.userAgent,
    maxTouchPoints: navigator.maxTouchPoints ?? 0,
    language: navigator.language ?? '',
    desktop: isDesktop,
    warn: (message, error) => console.warn(message, error),
  };
}

const configured = (config as { usage_signals?: { endpoint?: string; app_id?: string } }).usage_signals;

export const usageSignals: UsageSignals = createUsageSignals(
  { endpoint: configured?.endpoint ?? '', appId: configured?.app_id ?? '' },
  browserEnvironment,
);
