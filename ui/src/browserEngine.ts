// Loads the browser build of the engine's loader, which only a plain browser
// needs. The loader module is found at build time: while it does not exist
// the page builds without it and this resolves to null.
const loaders = import.meta.glob('./engine/lumerand.ts');

export async function loadEngineLoader(): Promise<unknown | null> {
  const load = loaders['./engine/lumerand.ts'];
  return load ? load() : null;
}
