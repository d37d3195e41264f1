// The host of zub.wasm: the very C++ engine, converter and dump of the
// command-line programs, compiled to WebAssembly, behind a small API.
//
// It uses nothing but WebAssembly itself, so it runs unchanged in node, the
// page, a Worker and an AudioWorklet (whose scope has no TextDecoder, fetch
// or performance). A failure inside the module (the programs' fail) throws
// an EngineError with the programs' message; the instance it happened in is
// thrown away and the next call gets a fresh one from the compiled module.

export class EngineError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'EngineError';
  }
}

interface Exports {
  memory: WebAssembly.Memory;
  _initialize(): void;
  zub_alloc(n: number): number;
  zub_free(p: number): void;
  zub_result_data(): number;
  zub_result_size(): number;
  zub_warnings_data(): number;
  zub_warnings_size(): number;
  zub_warnings_total(): number;
  zub_convert(p: number, n: number): void;
  zub_dump(p: number, n: number): void;
  zub_render(p: number, n: number): void;
  zub_import_midi(p: number, n: number, options: number, optionsSize: number): void;
  zub_import_midi_song(p: number, n: number, options: number, optionsSize: number): void;
  zub_midi_parts(p: number, n: number, options: number, optionsSize: number): void;
  zub_export_midi(p: number, n: number, names: number, namesSize: number): void;
  zub_player_open(p: number, n: number): number;
  zub_player_close(player: number): void;
  zub_player_tempo(player: number): number;
  zub_player_channels(player: number): number;
  zub_player_samples_per_row(player: number): number;
  zub_player_row(player: number): number;
  zub_player_next(player: number): number;
  zub_player_samples(player: number): number;
  zub_player_peaks(player: number): number;
  zub_player_replace(player: number, p: number, n: number): number;
  zub_player_jump(player: number, row: number): void;
  zub_check(p: number, n: number): number;
  zub_song_looks(p: number, n: number): number;
  zub_delay_length(tempoByte: number, delayTime: number): number;
  zub_player_mute(player: number, channel: number, muted: number): void;
  zub_player_seek(player: number, row: number): number;
  zub_note_cycle(note: number): number;
  zub_render_normalized(p: number, n: number): void;
  zub_song_write(p: number, n: number): number;
  zub_song_flatten(p: number, n: number): number;
  zub_song_flatten_text(p: number, n: number): number;
  zub_song_find(p: number, n: number): number;
  zub_song_open(p: number, n: number, kind: number): number;
}

import { utf8Decode, utf8Encode } from './utf8.js';

export { utf8Decode, utf8Encode };

// The engine's message travels out of the module through this throw.
class Failure {
  constructor(readonly message: string) {}
}

// The calls take bytes (and a score text also as a string): anything else
// is a caller's mistake, said as such rather than read as an empty song.
function bytesArgument(what: string, value: unknown, orString = false): Uint8Array {
  if (value instanceof Uint8Array) return value;
  if (orString && typeof value === 'string') return utf8Encode(value);
  const got = value === null ? 'null' : Array.isArray(value) ? 'an array' : typeof value;
  throw new TypeError(`${what} takes a Uint8Array${orString ? ' or a string' : ''}, not ${got}`);
}

class Instance {
  readonly exports: Exports;
  broken = false;

  constructor(module: WebAssembly.Module) {
    let exports: Exports | undefined;
    const imports = {
      zub: {
        fail: (pointer: number, length: number): never => {
          const bytes = new Uint8Array(exports!.memory.buffer, pointer, length);
          throw new Failure(utf8Decode(bytes.slice()));
        },
      },
      env: {
        // Views are taken afresh for every read, so growth needs nothing.
        emscripten_notify_memory_growth: (): void => {},
      },
      wasi_snapshot_preview1: {
        proc_exit: (code: number): never => {
          throw new Failure(`the engine stopped (status ${code})`);
        },
      },
    };
    const instance = new WebAssembly.Instance(module, imports);
    exports = instance.exports as unknown as Exports;
    exports._initialize();
    this.exports = exports;
  }

  // Runs f; a failure of the engine breaks this instance and becomes an
  // EngineError.
  call<T>(f: (x: Exports) => T): T {
    if (this.broken) throw new EngineError('the song was closed after a failure');
    try {
      return f(this.exports);
    } catch (e) {
      this.broken = true;
      if (e instanceof Failure) throw new EngineError(e.message);
      if (e instanceof WebAssembly.RuntimeError) throw new EngineError(`engine fault: ${e.message}`);
      throw e;
    }
  }

  // Copies bytes into the module for the length of f.
  withBytes<T>(bytes: Uint8Array, f: (x: Exports, pointer: number, length: number) => T): T {
    return this.call((x) => {
      const pointer = x.zub_alloc(bytes.length);
      if (pointer === 0) throw new Failure('out of memory');
      new Uint8Array(x.memory.buffer, pointer, bytes.length).set(bytes);
      try {
        return f(x, pointer, bytes.length);
      } finally {
        x.zub_free(pointer);
      }
    });
  }

  result(): Uint8Array {
    const x = this.exports;
    return new Uint8Array(x.memory.buffer, x.zub_result_data(), x.zub_result_size()).slice();
  }
}

// A song rendered a row at a time, for live playback. It has an instance
// of its own, so that its failure (a file cut inside a row pair) breaks
// nothing else.
export class SongPlayer {
  private readonly instance: Instance;
  private handle: number;
  readonly tempo: number;
  readonly channels: number;
  readonly samplesPerRow: number;

  constructor(module: WebAssembly.Module, soundcode: Uint8Array) {
    bytesArgument('open', soundcode);
    this.instance = new Instance(module);
    this.handle = this.instance.withBytes(soundcode, (x, p, n) => x.zub_player_open(p, n));
    const x = this.instance.exports;
    this.tempo = x.zub_player_tempo(this.handle);
    this.channels = x.zub_player_channels(this.handle);
    this.samplesPerRow = x.zub_player_samples_per_row(this.handle);
  }

  // The index of the next row to render.
  get row(): number {
    return this.instance.exports.zub_player_row(this.handle);
  }

  // The samples of the next row, or null once the song has ended (after
  // the row in which the file ends).
  nextRow(): Int16Array | null {
    return this.instance.call((x) => {
      if (x.zub_player_next(this.handle) === 0) return null;
      return new Int16Array(x.memory.buffer, x.zub_player_samples(this.handle), this.samplesPerRow).slice();
    });
  }

  // Each channel's largest magnitude in the row nextRow gave last.
  peaks(): Int32Array {
    const x = this.instance.exports;
    return new Int32Array(x.memory.buffer, x.zub_player_peaks(this.handle), this.channels).slice();
  }

  // Takes an edited song with the same header: the rows not yet rendered
  // come from it, and the voices go on as they are. False (nothing
  // changed) where the header differs or the song has ended.
  replace(soundcode: Uint8Array): boolean {
    bytesArgument('replace', soundcode);
    return this.instance.withBytes(soundcode, (x, p, n) => x.zub_player_replace(this.handle, p, n) === 1);
  }

  // Makes row the next row without starting again: the voices and their
  // echoes go on, as a loop back in a tracker does.
  jump(row: number): void {
    this.instance.call((x) => x.zub_player_jump(this.handle, row));
  }

  // Makes row the next row (rendering again from the top where it lies
  // behind); returns the row reached, fewer where the song ends first.
  seek(row: number): number {
    return this.instance.call((x) => x.zub_player_seek(this.handle, row));
  }

  // Leaves a channel out of the mix from the next row on, or takes it
  // back; the song does not change.
  mute(channel: number, muted: boolean): void {
    this.instance.call((x) => x.zub_player_mute(this.handle, channel, muted ? 1 : 0));
  }

  close(): void {
    if (this.handle !== 0 && !this.instance.broken) this.instance.exports.zub_player_close(this.handle);
    this.handle = 0;
    this.instance.broken = true;
  }
}

// A line of the score text that very likely does not mean what it says;
// the converter writes the same bytes with or without it.
export interface ConvertWarning {
  line: number;
  message: string;
}

// The soundcode bytes of a score text, with the converter's first warnings
// (it keeps 20, as zub_convert prints them) and the count of them all.
export type Converted = Uint8Array & { warnings: ConvertWarning[]; warningCount: number };

// The converter's first warnings, from its lines of LINE TAB WHAT.
function readWarnings(text: Uint8Array): ConvertWarning[] {
  return utf8Decode(text)
    .split('\n')
    .filter((l) => l !== '')
    .map((l) => {
      const tab = l.indexOf('\t');
      return { line: Number(l.slice(0, tab)), message: l.slice(tab + 1) };
    });
}

// The song file (.zubsong, man zub-song(5)) as the page edits it: the
// structure the module reads from text, writes as text and flattens to
// soundcode, so that the page never flattens by its own code. To edit a
// song: openSong(bytes, kind) for what a user opens (a song file,
// soundcode or a score text: one call), or readSong(text); change the
// returned object (a cell, a pattern, the order), then flattenSong(song)
// for the bytes to play and writeSong(song) for the text to save; both
// check the structure and throw an EngineError that says what is wrong with
// it.
//
// Comments: each comment line of the file (a string that starts with #
// after any spaces and tabs) belongs to the line after it, and the
// structure keeps it in that line's part (comments of a header line, an
// echo, a channel's part, an instrument, a pattern, a row, an order
// position), so that an edit that keeps the line keeps its comments, and
// writeSong writes each before its line.

// A cell of a pattern: HOLD, or note byte * 256 + voice byte (note byte:
// counter reset 0x80 | decay 0x40 | note 0..63; voice byte: glide 0x80 |
// impulse 0x40 | resonance 0..63). A hold plays on what its channel played
// on the row before (counter reset and glide cleared), or a rest after a
// rest, a decayed note or at the very start.
export const HOLD = -1;

// Comment lines, each a whole line from the file as it stands.
export type Comments = string[];

// The comments before one line of a list: a pattern's row, an order
// position (from 0). Lists of them are sorted by at, each at once, within
// the pattern's rows or the order's positions.
export interface PlacedComments {
  at: number;
  lines: Comments;
}

export interface SongEcho {
  delay: number;     // 16ths, 0..255
  feedback: number;  // 0..255
  mix: number;       // 0..255
  comments: Comments;  // before its echo line
}

// The part a channel plays (the file's channel line): the instrument that
// notes typed in it take, 0 for none (the palette's choice), and a name
// for its heading. Neither changes a byte.
export interface SongPart {
  instrument: number;  // 0, or the number of one of the song's instruments
  name: string;
  comments: Comments;  // before its channel line
}

// The check line: the hashes the song was stamped with, SHA-256 of its
// flattening and of that flattening's samples, 64 lower-case hex digits.
export interface SongCheck {
  soundcode: string;
  samples: string;
  comments: Comments;
}

// The comments of the header lines that have no part of their own, and
// those after the last line.
export interface SongComments {
  title: Comments;
  author: Comments;
  tempo: Comments;
  channels: Comments;
  end: Comments;
}

// A preset for entering notes; it changes no byte of the song.
export interface SongInstrument {
  number: number;  // 1..99, each once
  reset: boolean;
  decay: boolean;
  impulse: boolean;
  resonance: number;  // 0..63
  name: string;
  comments: Comments;
}

export interface SongPattern {
  name: string;        // letters, digits, _ and -, each once
  rows: number;        // 1..65536
  cells: Int32Array;   // rows * channels, a row after another
  comments: Comments;          // before the pattern line
  rowComments: PlacedComments[];   // before its rows
}

// A part of a MIDI file, as the import dialog shows it: its track (in a
// format 0 file its MIDI channel) from 1, whether it is the drums, whether
// the options keep it, its notes, and the song channels it takes.
export interface MidiPart {
  selector: number;
  percussion: boolean;
  chosen: boolean;
  notes: number;
  firstChannel: number;
  channels: number;
  name: string;
}

export interface MidiParts {
  format: number;
  parts: MidiPart[];
  problem: string | null;
  summary: string;
}

export interface SongStructure {
  title: string;
  author: string;
  tempo: number;       // the tempo byte, 0 meaning 138
  channels: number;    // 1..256
  echoes: SongEcho[];  // one per channel
  parts: SongPart[];   // one per channel
  check: SongCheck | null;
  instruments: SongInstrument[];
  patterns: SongPattern[];
  order: number[];     // the patterns by position, as indices into patterns
  orderComments: PlacedComments[];  // before positions
  comments: SongComments;
}

// What a user opens: a song file, soundcode, a score text, or a song file
// or soundcode by its first line.
export type SongKind = 'song' | 'soundcode' | 'score' | 'any';
const songKinds: Record<SongKind, number> = { song: 0, soundcode: 1, score: 2, any: 3 };

// A song as opened, with the converter's warnings where it was a score text.
export interface OpenedSong {
  song: SongStructure;
  warnings: ConvertWarning[];
  warningCount: number;
}

// An error in a song file's text, at a line from 1 (one past the last for
// what the end of the text reveals).
export class SongFileError extends EngineError {
  constructor(readonly line: number, readonly what: string) {
    super(`line ${line}: ${what}`);
    this.name = 'SongFileError';
  }
}

// The song record that carries a structure to and from the module
// (song/song_record.h, which gives the layout): 32-bit little-endian words,
// texts as a byte count and their UTF-8 bytes, comments as a line count and
// their texts.
//
// The record is written in two passes of one walk through the song: the
// first measures it (and encodes each text once), the second writes it.
interface RecordSink {
  word(v: number): void;
  text(t: string): void;
  cells(cells: Int32Array): void;
}

function writeRecord(song: SongStructure, w: RecordSink): void {
  const comments = (lines: readonly string[]): void => {
    w.word(lines.length);
    for (const line of lines) w.text(line);
  };
  const placed = (list: readonly PlacedComments[]): void => {
    w.word(list.length);
    for (const p of list) {
      w.word(p.at);
      comments(p.lines);
    }
  };
  w.word(song.tempo);
  w.word(song.channels);
  w.word(song.echoes.length);
  for (const e of song.echoes) {
    w.word(e.delay);
    w.word(e.feedback);
    w.word(e.mix);
    comments(e.comments);
  }
  w.word(song.parts.length);
  for (const p of song.parts) {
    w.word(p.instrument);
    w.text(p.name);
    comments(p.comments);
  }
  w.text(song.title);
  w.text(song.author);
  w.word(song.check ? 1 : 0);
  if (song.check) {
    w.text(song.check.soundcode);
    w.text(song.check.samples);
    comments(song.check.comments);
  }
  w.word(song.instruments.length);
  for (const i of song.instruments) {
    w.word(i.number);
    w.word(i.reset ? 1 : 0);
    w.word(i.decay ? 1 : 0);
    w.word(i.impulse ? 1 : 0);
    w.word(i.resonance);
    w.text(i.name);
    comments(i.comments);
  }
  w.word(song.patterns.length);
  for (const p of song.patterns) {
    w.text(p.name);
    w.word(p.rows);
    w.word(p.cells.length);
    w.cells(p.cells);
    comments(p.comments);
    placed(p.rowComments);
  }
  w.word(song.order.length);
  for (const index of song.order) w.word(index);
  placed(song.orderComments);
  const c = song.comments;
  for (const lines of [c.title, c.author, c.tempo, c.channels, c.end]) comments(lines);
}

function encodeSongRecord(song: SongStructure): Uint8Array {
  const texts: Uint8Array[] = [];
  let size = 0;
  writeRecord(song, {
    word: () => { size += 4; },
    text: (t) => {
      const bytes = utf8Encode(t);
      texts.push(bytes);
      size += 4 + bytes.length;
    },
    cells: (cells) => { size += 4 * cells.length; },
  });
  const bytes = new Uint8Array(size);
  const view = new DataView(bytes.buffer);
  let at = 0;
  let text = 0;
  const word = (v: number): void => {
    view.setUint32(at, v >>> 0, true);
    at += 4;
  };
  writeRecord(song, {
    word,
    text: () => {
      const t = texts[text++]!;
      word(t.length);
      bytes.set(t, at);
      at += t.length;
    },
    cells: (cells) => {
      for (const c of cells) word(c);
    },
  });
  return bytes;
}

function decodeSongRecord(bytes: Uint8Array): SongStructure {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 0;
  const word = (): number => {
    const v = view.getUint32(at, true);
    at += 4;
    return v;
  };
  const text = (): string => {
    const n = word();
    const t = utf8Decode(bytes.subarray(at, at + n));
    at += n;
    return t;
  };
  const list = <T>(item: () => T): T[] => Array.from({ length: word() }, item);
  const comments = (): Comments => list(text);
  const placed = (): PlacedComments[] => list(() => ({ at: word(), lines: comments() }));
  const tempo = word();
  const channels = word();
  const echoes = list((): SongEcho => ({ delay: word(), feedback: word(), mix: word(), comments: comments() }));
  const parts = list((): SongPart => ({ instrument: word(), name: text(), comments: comments() }));
  const title = text();
  const author = text();
  const check = word() === 1 ? { soundcode: text(), samples: text(), comments: comments() } : null;
  const instruments = list((): SongInstrument => ({
    number: word(), reset: word() !== 0, decay: word() !== 0, impulse: word() !== 0, resonance: word(), name: text(), comments: comments(),
  }));
  const patterns = list((): SongPattern => {
    const name = text();
    const rows = word();
    const cells = new Int32Array(word());
    for (let i = 0; i < cells.length; ++i) cells[i] = view.getInt32(at + 4 * i, true);
    at += 4 * cells.length;
    return { name, rows, cells, comments: comments(), rowComments: placed() };
  });
  const order = list(word);
  const orderComments = placed();
  const header = { title: comments(), author: comments(), tempo: comments(), channels: comments(), end: comments() };
  return { title, author, tempo, channels, echoes, parts, check, instruments, patterns, order, orderComments, comments: header };
}

export class Engine {
  private shared: Instance | null = null;

  constructor(readonly module: WebAssembly.Module) {}

  private instance(): Instance {
    if (this.shared === null || this.shared.broken) this.shared = new Instance(this.module);
    return this.shared;
  }

  // The bytes that zub_convert writes for a score text (a string is taken
  // as its UTF-8 bytes); its warnings ride along as .warnings.
  convert(score: Uint8Array | string): Converted {
    const bytes = bytesArgument('convert', score, true);
    const instance = this.instance();
    return instance.withBytes(bytes, (x, p, n) => {
      x.zub_convert(p, n);
      const converted = instance.result() as Converted;
      converted.warnings = readWarnings(new Uint8Array(x.memory.buffer, x.zub_warnings_data(), x.zub_warnings_size()));
      converted.warningCount = x.zub_warnings_total();
      return converted;
    });
  }

  // Checks that bytes are a whole song, without rendering it; throws the
  // engine's message where they are not. Returns the number of rows.
  check(soundcode: Uint8Array): number {
    bytesArgument('check', soundcode);
    return this.instance().withBytes(soundcode, (x, p, n) => x.zub_check(p, n));
  }

  // Whether bytes are a song file by their first line, as the programs tell
  // one (a byte order mark before it counts: the reader then names it).
  looksLikeSongFile(bytes: Uint8Array): boolean {
    bytesArgument('looksLikeSongFile', bytes);
    return this.instance().withBytes(bytes.subarray(0, 16), (x, p, n) => x.zub_song_looks(p, n) !== 0);
  }

  // The echo length in samples that a delay time gets at a tempo byte.
  delayLength(tempoByte: number, delayTime: number): number {
    return this.instance().call((x) => x.zub_delay_length(tempoByte, delayTime));
  }

  // The samples that zub_render writes, the final silent row included.
  render(soundcode: Uint8Array): Int16Array {
    return this.samples('render', soundcode, (x, p, n) => x.zub_render(p, n));
  }

  // The samples that zub_render --normalize writes (the peak at -1 dBFS).
  renderNormalized(soundcode: Uint8Array): Int16Array {
    return this.samples('renderNormalized', soundcode, (x, p, n) => x.zub_render_normalized(p, n));
  }

  // The 16-bit samples that one of the module's renders leaves as its
  // result.
  private samples(what: string, soundcode: Uint8Array, render: (x: Exports, p: number, n: number) => void): Int16Array {
    bytesArgument(what, soundcode);
    const instance = this.instance();
    return instance.withBytes(soundcode, (x, p, n) => {
      render(x, p, n);
      const bytes = instance.result();
      return new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2);
    });
  }

  // The score text that zub_dump prints.
  dump(soundcode: Uint8Array): string {
    bytesArgument('dump', soundcode);
    const instance = this.instance();
    return instance.withBytes(soundcode, (x, p, n) => {
      x.zub_dump(p, n);
      return utf8Decode(instance.result());
    });
  }

  // The song that zub_import makes of a Standard MIDI File (a .sc output),
  // and its summary line. options are zub_import's own command-line
  // options, as its manual has them (['--channels', '4', '--grid', 'auto']);
  // a wrong one throws zub_import's message.
  importMidi(midi: Uint8Array, options: readonly string[] = []): { soundcode: Uint8Array; summary: string } {
    return this.midiCall('importMidi', midi, options, (x, p, n, o, m) => x.zub_import_midi(p, n, o, m), (result, summary) => ({ soundcode: result, summary }));
  }

  // The same import as the song file zub_import writes for NAME.zubsong
  // (its parts on their channels, an instrument each, the title), and its
  // summary line.
  importMidiSong(midi: Uint8Array, options: readonly string[] = []): { song: string; summary: string } {
    return this.midiCall('importMidiSong', midi, options, (x, p, n, o, m) => x.zub_import_midi_song(p, n, o, m), (result, summary) => ({ song: utf8Decode(result), summary }));
  }

  // The parts of a MIDI file and the song channels each takes in an import
  // with zub_import's options, for the import dialog; where that import
  // fails, its message as problem (the parts are listed all the same).
  midiParts(midi: Uint8Array, options: readonly string[] = []): MidiParts {
    return this.midiCall('midiParts', midi, options, (x, p, n, o, m) => x.zub_midi_parts(p, n, o, m), (result, summary) => {
      const lines = utf8Decode(result).split('\n').filter((l) => l !== '');
      const parts: MidiPart[] = [];
      let problem: string | null = null;
      const format = Number((lines.shift() ?? 'format 1').slice('format '.length));
      for (const line of lines) {
        const fields = line.split('\t');
        if (fields[0] === 'problem') problem = fields.slice(1).join('\t');
        else {
          const [selector, percussion, chosen, notes, firstChannel, channels] = fields.slice(0, 6).map(Number);
          parts.push({ selector: selector!, percussion: percussion === 1, chosen: chosen === 1, notes: notes!, firstChannel: firstChannel!, channels: channels!, name: fields.slice(6).join('\t') });
        }
      }
      return { format, parts, problem, summary };
    });
  }

  private midiCall<T>(what: string, midi: Uint8Array, options: readonly string[], call: (x: Exports, p: number, n: number, o: number, m: number) => void, made: (result: Uint8Array, summary: string) => T): T {
    bytesArgument(what, midi);
    if (!Array.isArray(options) || options.some((o) => typeof o !== 'string'))
      throw new TypeError(`${what} takes its options as an array of strings`);
    const instance = this.instance();
    const list = utf8Encode(options.map((o) => `${o}\0`).join(''));
    return instance.withBytes(midi, (x, p, n) =>
      instance.withBytes(list, (_, o, m) => {
        call(x, p, n, o, m);
        const summary = utf8Decode(new Uint8Array(x.memory.buffer, x.zub_warnings_data(), x.zub_warnings_size()).slice());
        return made(instance.result(), summary);
      }),
    );
  }

  // The song as a Standard MIDI File, the bytes zub_render writes for
  // SONG FILE.mid: names gives a song file's title and each channel's part.
  exportMidi(soundcode: Uint8Array, names?: { title: string; channels: readonly string[] }): Uint8Array {
    bytesArgument('exportMidi', soundcode);
    const instance = this.instance();
    const list = utf8Encode(names ? [names.title, ...names.channels].map((t) => `${t}\0`).join('') : '');
    return instance.withBytes(soundcode, (x, p, n) =>
      instance.withBytes(list, (_, o, m) => {
        x.zub_export_midi(p, n, o, m);
        return instance.result();
      }),
    );
  }

  // The samples of one cycle of a note (1..63) as the engine plays it: the
  // note sounds at 22000 / cycle Hz.
  noteCycle(note: number): number {
    return this.instance().call((x) => x.zub_note_cycle(note));
  }

  // The soundcode layout's constants as zub.wasm has them: its export
  // zub_layout_NAME as NAME.
  layout(): Map<string, number> {
    const x = this.instance().exports as unknown as Record<string, unknown>;
    const constants = new Map<string, number>();
    for (const e of WebAssembly.Module.exports(this.module))
      if (e.kind === 'function' && e.name.startsWith('zub_layout_'))
        constants.set(e.name.slice('zub_layout_'.length), (x[e.name] as () => number)());
    return constants;
  }

  // A row-at-a-time renderer of a song.
  open(soundcode: Uint8Array): SongPlayer {
    return new SongPlayer(this.module, soundcode);
  }

  // Calls one of the song file's functions, which return 0 with their
  // result, or a song file's error line (or -1) with its text; it is thrown
  // here, outside the call, so the instance stays as it is.
  private songCall(bytes: Uint8Array, f: (x: Exports, p: number, n: number) => number): Uint8Array {
    const instance = this.instance();
    const { status, result } = instance.withBytes(bytes, (x, p, n) => ({ status: f(x, p, n), result: instance.result() }));
    if (status === 0) return result;
    const what = utf8Decode(result);
    throw status > 0 ? new SongFileError(status, what) : new EngineError(what);
  }

  // The structure of a song file's text (a string is taken as its UTF-8
  // bytes); throws a SongFileError with the reader's line and message.
  readSong(text: string | Uint8Array): SongStructure {
    return this.openSong(typeof text === 'string' ? utf8Encode(text) : text, 'song').song;
  }

  // The structure of what a user opens, in one call: a song file's text
  // read, soundcode's structure found (as zub_dump --song finds it), a
  // score text converted and its structure found, or for 'any' a song file
  // or soundcode by its first line. Throws the reader's SongFileError, or
  // the finder's or the converter's message; a score text's warnings ride
  // along as zub_convert's do.
  openSong(bytes: Uint8Array, kind: SongKind): OpenedSong {
    bytesArgument('openSong', bytes);
    if (!Object.hasOwn(songKinds, kind)) throw new TypeError(`openSong takes the kind 'song', 'soundcode', 'score' or 'any', not ${String(kind)}`);
    let warnings: ConvertWarning[] = [];
    let warningCount = 0;
    const record = this.songCall(bytes, (x, p, n) => {
      const status = x.zub_song_open(p, n, songKinds[kind]);
      warnings = readWarnings(new Uint8Array(x.memory.buffer, x.zub_warnings_data(), x.zub_warnings_size()));
      warningCount = x.zub_warnings_total();
      return status;
    });
    return { song: decodeSongRecord(record), warnings, warningCount };
  }

  // The text of a song file, laid out as zub_dump --song writes it.
  writeSong(song: SongStructure): string {
    return utf8Decode(this.songCall(encodeSongRecord(song), (x, p, n) => x.zub_song_write(p, n)));
  }

  // The soundcode that zub_build writes for a song: a structure, or a song
  // file's text (whose errors come as a SongFileError).
  flattenSong(song: SongStructure | string | Uint8Array): Uint8Array {
    if (typeof song === 'string' || song instanceof Uint8Array) {
      const bytes = typeof song === 'string' ? utf8Encode(song) : song;
      return this.songCall(bytes, (x, p, n) => x.zub_song_flatten_text(p, n));
    }
    return this.songCall(encodeSongRecord(song), (x, p, n) => x.zub_song_flatten(p, n));
  }

  // The song file text that zub_dump --song prints for soundcode of whole
  // rows: patterns found in repeated blocks, held notes. A cut file throws
  // an EngineError that says where it is cut.
  findSong(soundcode: Uint8Array): string {
    return utf8Decode(this.songCall(soundcode, (x, p, n) => x.zub_song_find(p, n)));
  }
}

// An engine from the module's bytes or its compiled form.
export async function loadEngine(wasm: BufferSource | WebAssembly.Module): Promise<Engine> {
  const module = wasm instanceof WebAssembly.Module ? wasm : await WebAssembly.compile(wasm);
  return new Engine(module);
}
