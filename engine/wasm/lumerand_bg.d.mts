// Types of the emscripten glue of the browser build (lumerand_bg.mjs): the
// module factory and the C interface of engine/wasm/src/exports.cpp. Pointers
// are byte offsets into the module's memory.
export interface LumerandModule {
  HEAPU8: Uint8Array;
  HEAPF32: Float32Array;
  _malloc(size: number): number;
  _free(pointer: number): void;
  _lm_engine_new(text: number, length: number): number;
  _lm_engine_set_patch(handle: number, text: number, length: number): number;
  _lm_engine_step(handle: number, ms: number, hostTempo: number): number;
  _lm_engine_bytes(handle: number): number;
  _lm_engine_taps(handle: number): number;
  _lm_engine_outputs(handle: number): number;
  _lm_engine_beat(handle: number): number;
  _lm_engine_restart(handle: number): void;
  _lm_engine_free(handle: number): void;
  _lm_patch_error(text: number, length: number): number;
  _lm_default_patch(): number;
}

export interface LumerandModuleOptions {
  wasmBinary?: ArrayBuffer | Uint8Array;
}

declare function createLumerandModule(options?: LumerandModuleOptions): Promise<LumerandModule>;
export default createLumerandModule;
