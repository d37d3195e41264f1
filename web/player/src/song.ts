// The player's optional second module: a song file (.zubsong) into the
// soundcode it stands for, exactly as zub_build writes it, with a module of
// its own (zub-player-song.wasm) that only pages playing song files load.
//
//   import { loadSongReader } from 'zub-player/song';
//   const soundcode = (await loadSongReader()).flatten(text);

// A song file that does not read: "line N: error: WHAT".
export class SongFileError extends Error {
  override name = 'SongFileError';
}

interface Exports {
  memory: WebAssembly.Memory;
  _initialize(): void;
  zub_alloc(n: number): number;
  zub_free(p: number): void;
  zub_result_data(): number;
  zub_result_size(): number;
  zub_song_flatten(p: number, n: number): number;
}

export interface SongReader {
  // The soundcode of a song file's text (a string or its UTF-8 bytes).
  flatten(text: string | Uint8Array): Uint8Array;
}

let shipped: Promise<WebAssembly.Module> | undefined;

async function compile(url: URL): Promise<WebAssembly.Module> {
  if (url.protocol === 'file:') {
    const fs = 'node:fs/promises';
    const { readFile } = (await import(fs)) as { readFile(u: URL): Promise<Uint8Array> };
    return WebAssembly.compile(new Uint8Array(await readFile(url)));
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url.href}: ${response.status} ${response.statusText}`);
  return WebAssembly.compile(await response.arrayBuffer());
}

export async function loadSongReader(module?: WebAssembly.Module): Promise<SongReader> {
  const compiled = module ?? (await (shipped ??= compile(new URL('zub-player-song.wasm', import.meta.url))));
  return {
    flatten(text) {
      const bytes = typeof text === 'string' ? new TextEncoder().encode(text) : text;
      let x: Exports | undefined;
      // A fresh instance each time: a failure inside leaves nothing behind.
      const instance = new WebAssembly.Instance(compiled, {
        zub: {
          fail: (p: number, n: number): never => {
            throw new SongFileError(new TextDecoder().decode(new Uint8Array(x!.memory.buffer, p, n)));
          },
        },
        env: { emscripten_notify_memory_growth: () => {} },
        wasi_snapshot_preview1: {
          proc_exit: (code: number): never => {
            throw new SongFileError(`the song reader stopped (status ${code})`);
          },
        },
      });
      x = instance.exports as unknown as Exports;
      x._initialize();
      const p = x.zub_alloc(bytes.length);
      new Uint8Array(x.memory.buffer, p, bytes.length).set(bytes);
      const failed = x.zub_song_flatten(p, bytes.length);
      x.zub_free(p);
      const result = new Uint8Array(x.memory.buffer, x.zub_result_data(), x.zub_result_size()).slice();
      if (failed) throw new SongFileError(new TextDecoder().decode(result));
      return result;
    },
  };
}
