// The engine of zub in WebAssembly, alone: soundcode in, 16-bit samples at
// 22000 Hz out, exactly those of zub_render SONG -. The module is the
// engine's own C++ (web/player/wasm/player.cpp); this host copies a song in
// and takes it out a row at a time.

export const sampleRate = 22000;

// A song the engine refuses, with the programs' message
// ("the file is cut inside its header, after 1 byte", "out of memory").
export class EngineError extends Error {
  override name = 'EngineError';
}

interface Exports {
  memory: WebAssembly.Memory;
  _initialize(): void;
  zub_alloc(n: number): number;
  zub_free(p: number): void;
  zub_player_open(p: number, n: number): number;
  zub_player_close(s: number): void;
  zub_player_tempo(s: number): number;
  zub_player_channels(s: number): number;
  zub_player_samples_per_row(s: number): number;
  zub_player_row(s: number): number;
  zub_player_next(s: number): number;
  zub_player_samples(s: number): number;
  zub_player_seek(s: number, row: number): number;
}

// The module's failure travels out through this throw.
class Failure {
  constructor(readonly message: string) {}
}

// A song open in an instance of its own (a failure leaves the instance in
// an unknown state, so nothing else shares it), rendered a row at a time.
export class Song {
  readonly tempo: number;
  readonly channels: number;
  readonly samplesPerRow: number;
  private x: Exports;
  private song = 0;

  constructor(module: WebAssembly.Module, soundcode: Uint8Array) {
    let x: Exports | undefined;
    const instance = new WebAssembly.Instance(module, {
      zub: {
        fail: (p: number, n: number): never => {
          throw new Failure(new TextDecoder().decode(new Uint8Array(x!.memory.buffer, p, n)));
        },
      },
      env: { emscripten_notify_memory_growth: () => {} },
      wasi_snapshot_preview1: {
        proc_exit: (code: number): never => {
          throw new Failure(`the engine stopped (status ${code})`);
        },
        // An empty environment: nothing here chooses the engine's path.
        environ_sizes_get: (count: number, size: number): number => {
          new Uint32Array(x!.memory.buffer, count, 1)[0] = 0;
          new Uint32Array(x!.memory.buffer, size, 1)[0] = 0;
          return 0;
        },
        environ_get: (): number => 0,
      },
    });
    this.x = x = instance.exports as unknown as Exports;
    this.call(() => {
      x!._initialize();
      const p = x!.zub_alloc(soundcode.length);
      new Uint8Array(x!.memory.buffer, p, soundcode.length).set(soundcode);
      try {
        this.song = x!.zub_player_open(p, soundcode.length);
      } finally {
        x!.zub_free(p);
      }
    });
    this.tempo = x.zub_player_tempo(this.song);
    this.channels = x.zub_player_channels(this.song);
    this.samplesPerRow = x.zub_player_samples_per_row(this.song);
  }

  private call<T>(f: () => T): T {
    if (this.song < 0) throw new EngineError('the song was closed after a failure');
    try {
      return f();
    } catch (e) {
      this.song = -1;
      if (e instanceof Failure) throw new EngineError(e.message);
      if (e instanceof WebAssembly.RuntimeError) throw new EngineError(`engine fault: ${e.message}`);
      throw e;
    }
  }

  // The index of the next row.
  get row(): number {
    return this.x.zub_player_row(this.song);
  }

  // The next row's samples (a view into the engine, valid until the next
  // call), or null once the song has ended.
  next(): Int16Array | null {
    const x = this.x;
    return this.call(() => (x.zub_player_next(this.song) ? new Int16Array(x.memory.buffer, x.zub_player_samples(this.song), this.samplesPerRow) : null));
  }

  // Makes row the next row (rendering the song again up to it); the row
  // reached, fewer where the song ends first.
  seek(row: number): number {
    return this.call(() => this.x.zub_player_seek(this.song, row));
  }

  close(): void {
    if (this.song > 0) this.x.zub_player_close(this.song);
    this.song = -1;
  }
}

export interface Engine {
  readonly module: WebAssembly.Module;
  // Every sample of the song, the final silent row included.
  render(soundcode: Uint8Array): Int16Array;
  // The song, a row at a time.
  open(soundcode: Uint8Array): Song;
}

// Whether bytes are a song file's text, told as the programs tell it: the
// word zubsong first, then the end of the file or white space.
export function isSongFile(bytes: Uint8Array): boolean {
  return String.fromCharCode(...bytes.subarray(0, 8)).match(/^zubsong([ \t\r\n]|$)/) !== null;
}

function bytesOf(value: unknown): Uint8Array {
  const bytes = value instanceof Uint8Array ? value : value instanceof ArrayBuffer ? new Uint8Array(value) : null;
  if (!bytes) throw new TypeError('a song is a Uint8Array or an ArrayBuffer of soundcode');
  // The engine would play a song file's text, or a MIDI file, as soundcode.
  if (isSongFile(bytes)) throw new EngineError('a song file: flatten it with loadSongReader() of zub-player/song');
  if (String.fromCharCode(...bytes.subarray(0, 4)) === 'MThd') throw new EngineError('a MIDI file: import it with zub_import first');
  return bytes;
}

export function engineOf(module: WebAssembly.Module): Engine {
  return {
    module,
    open: (soundcode) => new Song(module, bytesOf(soundcode)),
    render(soundcode) {
      const song = new Song(module, bytesOf(soundcode));
      const rows: Int16Array[] = [];
      let total = 0;
      for (let row; (row = song.next()); total += row.length) rows.push(row.slice());
      song.close();
      const out = new Int16Array(total);
      let at = 0;
      for (const row of rows) out.set(row, (at += row.length) - row.length);
      return out;
    },
  };
}

let shipped: Promise<WebAssembly.Module> | undefined;

// The engine from the module beside this file (fetched in a browser, read
// from disk in node), or from the given module, its bytes or its address.
export async function loadEngine(source?: WebAssembly.Module | BufferSource | URL | string): Promise<Engine> {
  if (source instanceof WebAssembly.Module) return engineOf(source);
  if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) return engineOf(await WebAssembly.compile(source));
  if (source === undefined) return engineOf(await (shipped ??= compileFrom(new URL('zub-player.wasm', import.meta.url))));
  return engineOf(await compileFrom(new URL(source, typeof location === 'undefined' ? import.meta.url : location.href)));
}

async function compileFrom(url: URL): Promise<WebAssembly.Module> {
  if (url.protocol === 'file:') {
    const fs = 'node:fs/promises';
    const { readFile } = (await import(fs)) as { readFile(u: URL): Promise<Uint8Array> };
    return WebAssembly.compile(new Uint8Array(await readFile(url)));
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url.href}: ${response.status} ${response.statusText}`);
  return WebAssembly.compile(await response.arrayBuffer());
}
