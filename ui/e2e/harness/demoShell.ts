// The desktop shell of the frame harness: with "desktop" in the address it
// puts the bridge object on `window` that the program's shell injects at
// document start, before any of the page's modules looks for it, so that the
// page runs as it does in the desktop window. Behind the bridge a demo
// program answers the commands and shell calls the frame makes: the engine
// (live values from the demo engine, MIDI ports), the presets, the audio
// interface, the version and the window. What a user's action asks of the
// program is recorded in `calls` for the tests.
//
// Imported by the harness's entry before any module of the page: importing
// one here would make the page decide it runs in a plain browser.
import type { ShellBridge } from '../../src/shell/core';
import type { EngineAdapter } from '../../src/model/engineAdapter';
import type { InterfaceConfig, InterfaceInfo, PortInfo } from '../../src/model/interface.svelte';

type Args = Record<string, unknown>;

// The channel jacks the program lists for an ES-8 set up with `config`: its
// eight outputs, then its ADAT outputs or the ES-10's, less the ES-5's pair.
function es8Ports(config: InterfaceConfig): PortInfo[] {
  if (config.device === null) return [];
  const ports: PortInfo[] = [];
  for (let a = 0; a < 16; a++) {
    if (config.es5 && (a === config.es5.left || a === config.es5.left + 1)) continue;
    const es10 = config.es10 && a >= config.es10.outputs && a < config.es10.outputs + 8 ? config.es10.outputs : null;
    const label = es10 !== null ? `ES-10 out ${a - es10 + 1}` : a < 8 ? `ES-8 out ${a + 1}` : `ADAT out ${a - 7}`;
    ports.push({ port: { type: 'channel', index: a }, label, cv: true, gate: true });
  }
  return ports;
}

// An ES-8 with an ES-10 and an ES-5 beside the computer's own audio.
// `lost`: why the interface stopped (its server went away), or null; as the
// program does, a lost interface keeps the jacks it ran with.
function es8Info(config: InterfaceConfig, lost: string | null = null): InterfaceInfo {
  return {
    config,
    status: { running: config.device !== null && lost === null, error: lost, sampleRate: 48000, outputs: 16, inputs: 12 },
    devices: [
      { name: 'Expert Sleepers ES-8', outputs: 16, inputs: 12, profile: 'es8' },
      { name: 'Built-in Audio Analog Stereo', outputs: 2, inputs: 2, profile: 'generic' },
    ],
    ports: es8Ports(config),
    inputs: Array.from({ length: 12 }, (_, a) => ({ channel: a, label: a < 4 ? `ES-8 in ${a + 1}` : `ADAT in ${a - 3}` })),
  };
}

export const ES8_SETUP: InterfaceConfig = {
  device: 'Expert Sleepers ES-8',
  input: null,
  profile: 'es8',
  es10: { outputs: 8, inputs: 4 },
  es5: { left: 6, headers: ['gates', 'cv', 'none', 'none', 'none'], esxVolts: 5 },
  clock: { channel: 0, ppqn: 24, reset: 1 },
};

export class DemoProgram {
  readonly calls: string[] = [];
  // The engine the program steps: set by the harness before the page starts it.
  engine: EngineAdapter | null = null;
  output: string | null = 'Lumerand virtual port';
  input: string | null = null;
  // The MIDI ports it lists (a test may list others before the page starts).
  outputs = ['Lumerand virtual port', 'USB MIDI Interface'];
  inputs = ['USB MIDI Interface'];
  // The MIDI clock the program follows, as its live values report it.
  clock: number | null = null;
  clockPlaying = false;
  // Preset files by name, as JSON text.
  readonly presets = new Map<string, string>();
  // The interface setup; none until a test sets one up.
  setup: InterfaceConfig | null = null;
  // Every setup the page sent.
  readonly sent: InterfaceConfig[] = [];
  // Why the interface and the MIDI output stopped (`lose`), or null.
  lost: string | null = null;
  // Why the MIDI clock input stopped (`loseInput`), or null.
  inputLost: string | null = null;
  // The count of device news that the live values carry.
  devices = 0;
  // Why the MIDI ports cannot be listed (no MIDI system to reach), or null.
  noMidi: string | null = null;

  // The interface's server goes away, taking the MIDI output with it: the
  // next live values tell the page to look again.
  lose(why: string): void {
    this.lost = why;
    this.devices++;
  }

  // The MIDI clock input is lost (its server went away) while the rest was
  // chosen again and works.
  loseInput(why: string): void {
    this.inputLost = why;
    this.devices++;
  }

  readonly #commands: Record<string, (args: Args) => unknown> = {
    engine_state: () => ({
      output: this.output,
      input: this.input,
      output_error: this.lost && this.output ? this.lost : null,
      input_error: this.inputLost && this.input ? this.inputLost : null,
    }),
    // Like the program, a refused patch is answered with its error text.
    set_patch: async (args) => {
      const error = await this.engine?.setPatch(args.patch as string);
      if (error) throw error;
      return null;
    },
    restart: () => {
      this.engine?.restart();
      return this.#record('restart');
    },
    live_values: async () => {
      const readout = this.engine ? await this.engine.poll() : {};
      return { ...readout, clock: this.clock, clock_playing: this.clockPlaying, cv_inputs: [], devices: this.devices };
    },
    midi_outputs: () => this.#listed(this.outputs),
    midi_inputs: () => this.#listed(this.inputs),
    // Without a MIDI system, as in the program: a refused output leaves the
    // one it had, a refused input stays chosen, not open, with why.
    midi_choose: (args) => {
      if (this.noMidi && args.name !== null) throw this.noMidi;
      this.lost = null;
      this.devices++;
      this.output = args.name as string | null;
      return this.#record(`output ${args.name}`);
    },
    midi_choose_input: (args) => {
      this.inputLost = this.noMidi && args.name !== null ? this.noMidi : null;
      this.devices++;
      this.input = args.name as string | null;
      if (this.inputLost) throw this.inputLost;
      return this.#record(`input ${args.name}`);
    },
    presets_list: () => [...this.presets.keys()].sort((a, b) => a.localeCompare(b)),
    preset_read: (args) => {
      const text = this.presets.get(args.name as string);
      if (text === undefined) throw `There's no preset called \u201c${args.name}\u201d`;
      return text;
    },
    preset_write: (args) => {
      this.presets.set(args.name as string, args.patch as string);
      return this.#record(`save ${args.name}`);
    },
    interface_info: () => (this.setup ? es8Info(this.setup, this.lost) : null),
    interface_set: (args) => {
      const config = args.config as InterfaceConfig;
      this.sent.push(config);
      this.setup = config;
      this.lost = null;
      this.devices++;
      return es8Info(config);
    },
    'plugin:app|version': () => '1.1.1',
    'plugin:window|start_dragging': () => this.#record('drag'),
    'plugin:window|toggle_maximize': () => this.#record('maximize'),
    // The window has the focus when the browser's page has it.
    'plugin:window|is_focused': () => document.hasFocus(),
    'plugin:event|listen': () => null,
    'plugin:event|unlisten': () => null,
    'plugin:opener|open_url': (args) => this.#record(`open ${args.url}`),
    'plugin:webview|set_webview_zoom': (args) => this.#record(`zoom ${args.value}`),
  };

  // A port list, or the program's error when it cannot list MIDI ports.
  #listed(ports: string[]): string[] {
    if (this.noMidi) throw this.noMidi;
    return ports;
  }

  // Records a call and answers it as the program does: with null.
  #record(call: string): null {
    this.calls.push(call);
    return null;
  }

  // The bridge as the shell defines it: a call the program does not know is
  // refused with its name, as the shell refuses one it does not grant.
  readonly bridge: ShellBridge = {
    label: 'main',
    invoke: async (cmd, args = {}) => {
      const command = this.#commands[cmd];
      if (!command) throw `The demo program has no "${cmd}"`;
      return command(args);
    },
    // The demo shell emits no events.
    listen: () => () => {},
  };
}

export const demoProgram: DemoProgram | null = new URLSearchParams(location.search).has('desktop') ? new DemoProgram() : null;
if (demoProgram) window.__LUMERAND_SHELL__ = demoProgram.bridge;
