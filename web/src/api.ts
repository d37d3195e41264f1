// window.zub: the engine and the studio for scripts and tests (ready once
// `await zub.ready` resolves).

import type { Converted, Engine, SongPlayer } from './engine.js';
import { EngineError } from './engine.js';
import { samplesHash, soundcodeOf } from './exact.js';
import type { Cursor } from './editor.js';
import { load } from './loading.js';
import { type Block, type Field, fields } from './song.js';
import type { Studio } from './studio.js';

export interface ZubApi {
  ready: Promise<void>;
  module: WebAssembly.Module | null;
  convert(score: Uint8Array | string): Converted;
  render(soundcode: Uint8Array): Int16Array;
  dump(soundcode: Uint8Array): string;
  open(soundcode: Uint8Array): SongPlayer;
  importMidi(midi: Uint8Array): { soundcode: Uint8Array; summary: string };
  // The SHA-256 of the samples of a song (soundcode, a song file's bytes or
  // text), as zub_render --hash prints it: 64 lower-case hex digits.
  hash(song: Uint8Array | string): Promise<string>;
  EngineError: typeof EngineError;
  // The studio.
  load(song: Uint8Array | string): void;
  song(): Uint8Array;
  play(fromRow?: number): Promise<void>;
  stop(): void;
  readonly playing: boolean;
  readonly row: number;
  readonly underruns: number;
  // Rows heard since the page loaded: each row's first sample counts one.
  readonly rowsHeard: number;
  // The samples the player has sent to the output since the last call, row
  // by row; the first call starts listening (for the next play).
  tap(): Int16Array[];
  // The cursor: position in the order and row inside that position's
  // pattern; setting it moves it as a click on that cell would (without a
  // position, row counts in the whole song).
  cursor: ApiCursor;
  // The song file's text, its check line stamped as a save stamps it;
  // loadProject opens one (throwing the reader's message, and keeping the
  // song, where it is none).
  project(): string;
  // The quiet mark that the song is exact: "exact" and the first digits of
  // its samples' hash, or "" while it shows none.
  readonly exact: string;
  loadProject(text: string): void;
  // The pattern names by position.
  order(): string[];
  // The palette's current instrument's number: notes typed in a channel
  // without an instrument of its own get its flags and resonance.
  instrument: number;
  // Selects a block and puts the cursor at its top left.
  select(row0: number, channel0: number, row1: number, channel1: number): void;
  // The selected block (rows of the whole song), or null.
  readonly selection: Block | null;
  // What the message line says now.
  readonly message: string;
}

export interface ApiCursor extends Cursor {
  position?: number;
}

declare global {
  interface Window {
    zub: ZubApi;
  }
}

// The calls that need the engine before the studio has started.
export function engineApi(engine: () => Engine): Pick<ZubApi, 'convert' | 'render' | 'dump' | 'open' | 'importMidi' | 'hash'> {
  return {
    convert: (score) => engine().convert(score),
    render: (soundcode) => engine().render(soundcode),
    dump: (soundcode) => engine().dump(soundcode),
    open: (soundcode) => engine().open(soundcode),
    importMidi: (midi) => engine().importMidi(midi),
    hash: async (song) => samplesHash(engine(), soundcodeOf(engine(), song)),
  };
}

export function studioApi(studio: () => Studio): Omit<ZubApi, 'ready' | 'module' | 'EngineError' | keyof ReturnType<typeof engineApi>> {
  return {
    load: (s) => {
      if (typeof s === 'string') load(studio(), new TextEncoder().encode(s), 'script song', 'score');
      else if (s instanceof Uint8Array) load(studio(), s, 'script song', 'soundcode');
      else throw new TypeError('load takes soundcode as a Uint8Array or a score text as a string');
    },
    project: () => studio().engine.writeSong(studio().checkLine.stamped()),
    loadProject: (text) => {
      if (typeof text !== 'string') throw new TypeError('loadProject takes a song file\'s text');
      load(studio(), new TextEncoder().encode(text), 'script song', 'song');
    },
    order: () => {
      const song = studio().song;
      return song.order.map((p) => song.patterns[p]!.name);
    },
    get instrument() {
      return studio().editor.instrument;
    },
    set instrument(n: number) {
      if (!Number.isInteger(n) || n < 1 || n > 99) throw new TypeError('an instrument number is 1..99');
      studio().editor.instrument = n;
      studio().refresh();
    },
    song: () => studio().song.soundcode(),
    play: (fromRow = 0) => studio().transport.play(fromRow),
    stop: () => studio().transport.stop(),
    get playing() {
      return studio().transport.playing;
    },
    get row() {
      return studio().transport.playback?.row ?? 0;
    },
    get underruns() {
      return studio().transport.playback?.underruns ?? 0;
    },
    get rowsHeard() {
      return studio().transport.rowsHeard;
    },
    tap: () => {
      const t = studio().transport;
      t.tapping = true;
      return t.tapped.splice(0);
    },
    get cursor() {
      const s = studio(), c = s.editor.cursor;
      const at = s.song.placeOf(c.row);
      return { ...c, position: at?.position ?? 0, row: at?.row ?? 0 };
    },
    set cursor(to: ApiCursor) {
      const s = studio();
      if (!fields.includes(to.field as Field)) throw new TypeError(`a cursor's field is one of ${fields.join(', ')}`);
      if (!Number.isInteger(to.row) || !Number.isInteger(to.channel)) throw new TypeError('a cursor\'s row and channel are whole numbers');
      const row = to.position === undefined ? to.row : s.song.startOf(to.position) + to.row;
      s.editor.place(row, to.channel, to.field);
      s.grid.show(s.editor.cursor.row, s.editor.cursor.channel);
      s.refresh();
    },
    select: (row0, channel0, row1, channel1) => {
      const s = studio();
      s.editor.selectBlock(row0, channel0, row1, channel1);
      s.grid.show(s.editor.cursor.row, s.editor.cursor.channel);
      s.refresh();
    },
    get exact() {
      return studio().checkLine.exact;
    },
    get selection() {
      const b = studio().editor.selection;
      return b ? { ...b } : null;
    },
    get message() {
      return studio().messages.text;
    },
  };
}
