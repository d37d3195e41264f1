// The page's entry: loads the engine and offers it to scripts as
// window.zub, ready once `await window.zub.ready` resolves.

import { Converted, Engine, EngineError, SongPlayer, loadEngine } from './engine.js';

async function compiledModule(url: string): Promise<WebAssembly.Module> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`cannot load ${url}: ${response.status}`);
  return WebAssembly.compile(await response.arrayBuffer());
}

export interface ZubApi {
  ready: Promise<void>;
  module: WebAssembly.Module | null;
  convert(score: Uint8Array | string): Converted;
  render(soundcode: Uint8Array): Int16Array;
  dump(soundcode: Uint8Array): string;
  open(soundcode: Uint8Array): SongPlayer;
  importMidi(midi: Uint8Array): { soundcode: Uint8Array; summary: string };
  EngineError: typeof EngineError;
}

declare global {
  interface Window {
    zub: ZubApi;
  }
}

let engine: Engine | null = null;
function loaded(): Engine {
  if (engine === null) throw new Error('the engine is not loaded yet: await zub.ready');
  return engine;
}

const api: ZubApi = {
  ready: compiledModule(new URL('zub.wasm', import.meta.url).href)
    .then(loadEngine)
    .then((e) => {
      engine = e;
      api.module = e.module;
    }),
  module: null,
  convert: (score) => loaded().convert(score),
  render: (soundcode) => loaded().render(soundcode),
  dump: (soundcode) => loaded().dump(soundcode),
  open: (soundcode) => loaded().open(soundcode),
  importMidi: (midi) => loaded().importMidi(midi),
  EngineError,
};
window.zub = api;

const status = document.getElementById('status');
api.ready.then(
  () => {
    if (status) status.textContent = 'engine ready';
  },
  (e: unknown) => {
    if (status) status.textContent = `the engine did not load: ${e instanceof Error ? e.message : String(e)}`;
  },
);
