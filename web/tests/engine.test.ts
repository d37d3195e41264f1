// The WebAssembly engine in node against the native programs of the same
// build: convert, render and dump byte for byte, failures with the same
// messages, and the row-at-a-time renderer.

import { expect, test } from '@playwright/test';

import { Engine, EngineError, HOLD, SongFileError, type SongKind, type SongStructure, loadEngine } from '../src/engine.ts';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import {
  bin,
  conformanceSongs,
  examples,
  native,
  exampleSongs,
  generatedScores,
  generatedSongs,
  nativeConvert,
  nativeDump,
  nativeRender,
  scores,
  wasmBytes,
} from './fixtures.ts';

let engine: Engine;
test.beforeAll(async () => {
  engine = await loadEngine(wasmBytes());
});

function tryRender(bytes: Uint8Array): { samples?: Int16Array; message?: string } {
  try {
    return { samples: engine.render(bytes) };
  } catch (e) {
    if (!(e instanceof EngineError)) throw e;
    return { message: e.message };
  }
}

function tryConvert(bytes: Uint8Array): { bytes?: Uint8Array; message?: string } {
  try {
    return { bytes: engine.convert(bytes) };
  } catch (e) {
    if (!(e instanceof EngineError)) throw e;
    return { message: e.message };
  }
}

test('render gives zub_render\'s samples and messages', () => {
  const songs = [...conformanceSongs(), ...exampleSongs(), ...generatedSongs(300)];
  for (const song of songs) {
    expect(tryRender(song.bytes), song.name).toEqual(nativeRender(song.bytes));
  }
});

test('convert gives zub_convert\'s bytes and messages', () => {
  for (const score of [...scores(), ...generatedScores(300)]) {
    const got = tryConvert(score.bytes);
    const expected = nativeConvert(score.bytes);
    expect(got.message, score.name).toEqual(expected.message);
    if (expected.bytes) expect(Uint8Array.from(got.bytes ?? []), score.name).toEqual(expected.bytes);
  }
  // Warnings come along, as zub_convert prints them.
  const converted = engine.convert('120 1 0 0 0\n1 0 64 0 0 0\n2 0 1 0 0 0\n');
  expect(converted.warnings).toEqual([
    { line: 2, message: 'note 64 is above 63: it sets the decay flag (0x40) and gives note 0' },
    { line: 3, message: 'counter reset flag "2" is neither 0 nor 1: it counts as clear' },
  ]);
  expect(engine.convert('120 1 0 0 0\n').warnings).toEqual([]);
  // A string is taken as its UTF-8 bytes.
  expect(Uint8Array.from(engine.convert('120 1 2 128 64\n1 0 33 0 0 0\n'))).toEqual(Uint8Array.from([0x78, 0, 2, 0x80, 0x40, 0xa1, 0]));
  const accented = 'é 1\n';
  expect(Uint8Array.from(engine.convert(accented))).toEqual(nativeConvert(new TextEncoder().encode(accented)).bytes);
});

test('dump gives zub_dump\'s text', () => {
  for (const song of [...conformanceSongs(), ...exampleSongs(), ...generatedSongs(300, 7)]) {
    expect(engine.dump(song.bytes), song.name).toBe(nativeDump(song.bytes));
  }
});

test('a failure leaves the engine usable', () => {
  const good = conformanceSongs().find((s) => s.name === 'one-note.sc')!;
  expect(() => engine.render(Uint8Array.from([120]))).toThrow(new EngineError('the file is cut inside its header, after 1 byte'));
  expect(() => engine.convert('1234567 ')).toThrow('token too long');
  expect(engine.render(good.bytes)).toEqual(nativeRender(good.bytes).samples);
});

// The rows of the row-at-a-time renderer, concatenated.
function rowsOf(engineRows: () => Int16Array | null): Int16Array {
  const rows: Int16Array[] = [];
  for (let row = engineRows(); row !== null; row = engineRows()) rows.push(row);
  const all = new Int16Array(rows.reduce((n, r) => n + r.length, 0));
  let at = 0;
  for (const r of rows) {
    all.set(r, at);
    at += r.length;
  }
  return all;
}

test('the row-at-a-time renderer, concatenated, equals render', () => {
  const songs = [...conformanceSongs(), ...exampleSongs(), ...generatedSongs(40, 3)].filter(
    (s) => tryRender(s.bytes).samples !== undefined,
  );
  for (const song of songs) {
    const whole = engine.render(song.bytes);
    const player = engine.open(song.bytes);
    expect(rowsOf(() => player.nextRow()), song.name).toEqual(whole);
    expect(player.nextRow()).toBeNull();

    // Seeking back to the top, and forward past a few rows, then on to the end.
    const rowLength = player.samplesPerRow;
    expect(player.seek(0)).toBe(0);
    const rows = whole.length / rowLength;
    const skip = Math.floor(rows / 2);
    expect(player.seek(skip)).toBe(skip);
    expect(rowsOf(() => player.nextRow()), `${song.name} from row ${skip}`).toEqual(whole.subarray(skip * rowLength));
    expect(player.seek(rows + 5)).toBe(rows);

    // Muting none changes nothing.
    const unmuted = engine.open(song.bytes);
    for (let c = 0; c < unmuted.channels; ++c) unmuted.mute(c, false);
    expect(rowsOf(() => unmuted.nextRow())).toEqual(whole);
    player.close();
    unmuted.close();
  }
});

test('muting leaves the other channels exactly as they sound alone', () => {
  // Two channels; the mix wraps at 16 bits, so each alone is the mix of
  // the song with the other muted.
  const song = engine.convert('200 2\n1 100 100  2 50 200\n1 0 33 0 0 0   1 0 40 0 1 5\n0 0 0 0 0 0   0 1 45 1 0 63\n');
  const both = engine.render(song);
  const first = engine.open(song);
  first.mute(1, true);
  const second = engine.open(song);
  second.mute(0, true);
  const a = rowsOf(() => first.nextRow());
  const b = rowsOf(() => second.nextRow());
  const sum = a.map((v, i) => ((v + b[i] + 32768) & 0xffff) - 32768);
  expect(Int16Array.from(sum)).toEqual(both);
  expect(a).not.toEqual(both);
});

test('a cut row pair ends the row-at-a-time renderer with the message', () => {
  const player = engine.open(Uint8Array.from([255, 0, 1, 10, 20, 0xa1, 0, 0x21]));
  expect(player.nextRow()).not.toBeNull();
  expect(() => player.nextRow()).toThrow('the file is cut between the note byte and the voice byte of row 1, channel 1');
  expect(() => player.nextRow()).toThrow(EngineError);
  expect(() => engine.open(Uint8Array.from([1, 0, 1]))).toThrow('the file is cut inside its header, after 3 of its 5 bytes');
});

test('importMidi gives zub_import\'s song and summary, with its options', () => {
  const tune = readFileSync(join(examples, 'tune.mid'));
  for (const options of [[], ['--channels', '2', '--grid', '8'], ['--tempo=90', '--drums', 'skip', '--in-tune', '--echo', '2,90,60']]) {
    const { soundcode, summary } = engine.importMidi(new Uint8Array(tune), options);
    const r = native('zub_import', tune, [...options, 'IN', 'OUT.sc']);
    expect(r.status).toBe(0);
    expect(soundcode).toEqual(new Uint8Array(r.outSc ?? []));
    expect(r.stderr).toContain(`: ${summary}\n`);
  }
  expect(engine.importMidi(new Uint8Array(tune)).soundcode).toEqual(engine.importMidi(new Uint8Array(tune), []).soundcode);
  expect(() => engine.importMidi(Uint8Array.from([1, 2, 3]))).toThrow('not a MIDI file');
  for (const [options, message] of [
    [['--channels', '0'], '--channels takes a whole number from 1 to 256, not "0"'],
    [['--grid'], '--grid needs a value'],
    [['--loud'], 'unknown option --loud'],
    [['tune.mid'], 'not an option: "tune.mid"'],
  ] as const) {
    expect(() => engine.importMidi(new Uint8Array(tune), options)).toThrow(message);
  }
});

test('wrong arguments are a TypeError, never an empty song', () => {
  const wrong: [string, () => unknown][] = [
    ['convert takes a Uint8Array or a string, not number', () => engine.convert(42 as unknown as string)],
    ['render takes a Uint8Array, not null', () => engine.render(null as unknown as Uint8Array)],
    ['dump takes a Uint8Array, not an array', () => engine.dump([1, 2] as unknown as Uint8Array)],
    ['open takes a Uint8Array, not undefined', () => engine.open(undefined as unknown as Uint8Array)],
    ['check takes a Uint8Array, not string', () => engine.check('120 1' as unknown as Uint8Array)],
  ];
  for (const [message, call] of wrong) expect(call, message).toThrow(new TypeError(message));
});

test('running out of memory says so, and the engine goes on', () => {
  // More than the module can ever hold: its allocation returns 0.
  expect(() => engine.render(new Uint8Array(2.1e9))).toThrow(new EngineError('out of memory'));
  // The player's own copy of a song of 1.2 GB does not fit beside the song.
  const huge = new Uint8Array(1.2e9);
  huge[0] = 200;
  expect(() => engine.open(huge)).toThrow(new EngineError('out of memory'));
  const good = conformanceSongs().find((s) => s.name === 'one-note.sc')!;
  expect(engine.render(good.bytes)).toEqual(nativeRender(good.bytes).samples);
});

test('the converter\'s warnings: the first 20 and the count of all', () => {
  const lines = 50_000;
  const converted = engine.convert('120 1 0 0 0\n' + '1 0 64 0 0 0\n'.repeat(lines));
  expect(converted.warningCount).toBe(lines);
  expect(converted.warnings.length).toBe(20);
  expect(converted.warnings[19]).toEqual({ line: 21, message: 'note 64 is above 63: it sets the decay flag (0x40) and gives note 0' });
});

test('normalized samples are zub_render --normalize\'s', () => {
  for (const name of ['four-random.sc', 'glide-decay.sc']) {
    const song = conformanceSongs().find((s) => s.name === name)!;
    const r = native('zub_render', song.bytes, ['--normalize', 'IN', '-']);
    expect(r.status, name).toBe(0);
    const expected = new Int16Array(r.stdout.buffer.slice(r.stdout.byteOffset, r.stdout.byteOffset + r.stdout.length));
    expect(engine.renderNormalized(song.bytes), name).toEqual(expected);
  }
});

test('a note\'s cycle is the engine\'s: the README\'s note table', () => {
  // Note 1 A1 (P 403), 16 C3 (P 169), 37 A4 (P 50), 63 B6 (P 11): a cycle is P - 1 samples.
  expect([1, 16, 37, 63].map((n) => engine.noteCycle(n))).toEqual([402, 168, 49, 10]);
});

// The song file: the module's reader, writer, flattening and pattern finder
// against zub_build and zub_dump --song.

const songText = `zubsong 1
title Night drive \u00e9
tempo 128
channels 3
echo 2 3 140 90
instrument 1 R..I 3F kick
pattern intro 4
C-3 R... 28  --- .... 00  ... .... ..
... .... ..  E-4 R..I 3F  ... .... ..
... .... ..  ... .... ..  G-4 RD.. 10
--- .... 00  ... .... ..  ... .... ..
pattern tail 1
... .... ..  ... .... ..  ... .... ..
order intro tail intro
`;

function trySong(f: () => Uint8Array | string): { value?: Uint8Array | string; line?: number; message?: string } {
  try {
    return { value: f() };
  } catch (e) {
    if (e instanceof SongFileError) return { line: e.line, message: e.what };
    if (e instanceof EngineError) return { message: e.message };
    throw e;
  }
}

// zub_build's soundcode for a song file's text, or its error's line and message.
function nativeBuild(text: Uint8Array): { value?: Uint8Array; line?: number; message?: string } {
  const r = native('zub_build', text, ['IN', 'OUT.sc']);
  if (r.status === 0) return { value: new Uint8Array(r.outSc ?? []) };
  const m = /:(\d+): error: (.*)\n$/.exec(r.stderr);
  return m ? { line: Number(m[1]), message: m[2] } : { message: r.stderr };
}

// zub_dump --song's text for soundcode (without the check line, which the
// structure alone does not have), or its message without the file name.
function nativeFind(soundcode: Uint8Array): { value?: string; message?: string } {
  const r = native('zub_dump', soundcode, ['--song', '--no-check', 'IN']);
  if (r.status === 0) return { value: r.stdout.toString() };
  return { message: r.stderr.replace(/^[^:]*: /, '').trim() };
}

test('a song file is told by its first line as the programs tell it', () => {
  const cases: [string, boolean][] = [
    ['zubsong 1\n', true], ['zubsong\t1\n', true], ['zubsong', true], ['zubsong\r\n', true],
    ['\ufeffzubsong 1\n', true], [' zubsong 1\n', false], ['\nzubsong 1\n', false], ['# zubsong 1\n', false],
    ['zubsongs 1\n', false], ['Zubsong 1\n', false], ['120 1 0 0 0\n', false], ['', false],
  ];
  for (const [text, isSong] of cases) expect([text, engine.looksLikeSongFile(new TextEncoder().encode(text))]).toEqual([text, isSong]);
});

test('flattenSong gives zub_build\'s bytes, and its errors with their lines', () => {
  const texts = [
    songText,
    'zubsong 1\ntempo 0\nchannels 1\n',
    'zubsong 1\r\ntempo 1\r\nchannels 2\r\norder b a b\r\npattern a 1\r\nB-6 RDGI 3f  ... .... ..\r\npattern b 1\r\n... .... ..  C#3 .... 01\r\n',
    'zubsong 2\n',
    'zubsong 1\ntempo 1\nchannels 1\npattern a 2\nC-3 R... 00\norder a\n',
    'zubsong 1\ntempo 1\nchannels 1\npattern a 1\nH-3 R... 00\n',
    'zubsong 1\ntempo 1\nchannels 1\norder nowhere\n',
    songText.replace('echo 2 3 140 90', 'echo 4 3 140 90'),
  ];
  for (const text of texts) {
    const bytes = new TextEncoder().encode(text);
    const expected = nativeBuild(bytes);
    const got = trySong(() => engine.flattenSong(text));
    expect(got.line, text).toEqual(expected.line);
    expect(got.message, text).toEqual(expected.message);
    if (expected.value) expect(Uint8Array.from(got.value as Uint8Array), text).toEqual(expected.value);
  }
  // The error names its line in the message too.
  expect(() => engine.readSong('zubsong 1\ntempo 300\n')).toThrow('line 2: tempo 300 is out of range (0 to 255)');
});

test('findSong gives zub_dump --song\'s text, which flattens back to the very bytes', () => {
  for (const song of [...conformanceSongs(), ...exampleSongs(), ...generatedSongs(200, 11)]) {
    const expected = nativeFind(song.bytes);
    const got = trySong(() => engine.findSong(song.bytes));
    expect(got.message, song.name).toEqual(expected.message);
    expect(got.value, song.name).toEqual(expected.value);
    if (expected.value !== undefined) {
      expect(Uint8Array.from(engine.flattenSong(expected.value)), song.name).toEqual(Uint8Array.from(song.bytes));
      expect(Uint8Array.from(engine.flattenSong(engine.readSong(expected.value))), song.name).toEqual(Uint8Array.from(song.bytes));
    }
  }
});

test('readSong gives the structure to edit; writeSong and flattenSong take it back', () => {
  const song = engine.readSong(songText);
  expect(song.title).toBe('Night drive \u00e9');
  expect(song.tempo).toBe(128);
  expect(song.channels).toBe(3);
  expect(song.echoes[1]).toEqual({ delay: 3, feedback: 140, mix: 90, comments: [] });
  expect(song.instruments).toEqual([{ number: 1, reset: true, decay: false, impulse: true, resonance: 0x3f, name: 'kick', comments: [] }]);
  expect(song.patterns.map((p) => [p.name, p.rows])).toEqual([['intro', 4], ['tail', 1]]);
  expect(Array.from(song.patterns[0].cells.slice(0, 6))).toEqual([0x9028, 0x0000, HOLD, HOLD, 0xa07f, HOLD]);
  expect(song.order).toEqual([0, 1, 0]);
  const written = engine.writeSong(song);
  expect(written).toBe(songText.replace('kick\n', 'kick\n\n').replace('pattern tail', '\npattern tail').replace('order', '\norder'));
  expect(engine.readSong(written)).toEqual(song);

  // An edit of a pattern that plays twice changes both positions; a note
  // typed over a hold sounds on through the holds after it.
  const before = engine.flattenSong(song);
  song.patterns[0].cells[2] = 0x8000 | (16 << 8) | 0x3f;  // C-3 with reset on channel 3, row 0
  const after = engine.flattenSong(song);
  const at = (row: number, channel: number): number[] => [after[11 + row * 6 + channel * 2], after[11 + row * 6 + channel * 2 + 1]];
  expect(at(0, 2)).toEqual([0x90, 0x3f]);
  expect(at(1, 2)).toEqual([0x10, 0x3f]);
  expect(at(5, 2)).toEqual([0x90, 0x3f]);  // intro again, after tail
  expect(after.length).toBe(before.length);
  expect(Uint8Array.from(engine.flattenSong(engine.writeSong(song)))).toEqual(Uint8Array.from(after));
  expect(nativeBuild(new TextEncoder().encode(engine.writeSong(song))).value).toEqual(Uint8Array.from(after));

  // A structure that is not a song is refused with what is wrong, and the
  // engine goes on.
  const twice = { ...song, patterns: [song.patterns[0], { ...song.patterns[1], name: 'intro' }] };
  expect(() => engine.flattenSong(twice)).toThrow('pattern "intro" is there twice');
  expect(() => engine.writeSong({ ...song, order: [5] })).toThrow('order position 1 names pattern 5 of 2');
  expect(() => engine.flattenSong({ ...song, tempo: 300 })).toThrow('tempo is 300: out of range (0 to 255)');
  expect(() => engine.flattenSong({ ...song, channels: 2 })).toThrow('there are 3 echoes for 2 channels');
  const short = { ...song, patterns: [{ ...song.patterns[0], rows: 5 }, song.patterns[1]] };
  expect(() => engine.flattenSong(short)).toThrow('pattern "intro" has 12 cells, not 5 rows of 3');
  expect(Uint8Array.from(engine.flattenSong(song))).toEqual(Uint8Array.from(after));
});

test('importMidiSong gives zub_import\'s song file, and midiParts the parts and the channels they take', () => {
  const tune = readFileSync(join(examples, 'tune.mid'));
  for (const options of [[], ['--channels', '3', '--octave', '1=-1'], ['--track', '1,3']]) {
    const dir = mkdtempSync(join(tmpdir(), 'zub-midi-'));
    try {
      writeFileSync(join(dir, 'tune.mid'), tune);
      const r = spawnSync(join(bin, 'zub_import'), [...options, join(dir, 'tune.mid'), join(dir, 'tune.zubsong')]);
      expect(r.status).toBe(0);
      const { song, summary } = engine.importMidiSong(new Uint8Array(tune), options);
      expect(song).toEqual(readFileSync(join(dir, 'tune.zubsong'), 'utf8'));
      expect(r.stderr.toString()).toContain(`: ${summary}\n`);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }
  const taken = (options: string[]) => engine.midiParts(new Uint8Array(tune), options).parts.map((p) => [p.name, p.selector, p.percussion, p.chosen, p.notes, p.firstChannel, p.channels]);
  expect(taken([])).toEqual([['Melody', 1, false, true, 34, 0, 1], ['Chords', 2, false, true, 24, 1, 3], ['Drums', 3, true, true, 64, 4, 1]]);
  expect(taken(['--track', '1,3'])).toEqual([['Melody', 1, false, true, 34, 0, 1], ['Chords', 2, false, false, 24, 0, 0], ['Drums', 3, true, true, 64, 1, 1]]);
  // Every part left out: the parts all the same, and the import's problem.
  const none = engine.midiParts(new Uint8Array(tune), ['--channel', '16']);
  expect(none.parts.map((p) => p.chosen)).toEqual([false, false, false]);
  expect(none.problem).toBe('no notes to import');
  expect(none.format).toBe(1);
  expect(() => engine.midiParts(Uint8Array.from([1, 2, 3]))).toThrow('not a MIDI file');
});

// A song file of version 2 with a comment before each kind of line, laid
// out as the writer lays it out.
const hashA = '0123456789abcdef'.repeat(4);
const hashB = 'fedcba9876543210'.repeat(4);
const commentedText = `zubsong 2
# the title
title Night drive
tempo 128
  # indented, before channels
channels 2
# the stamp
check ${hashA} ${hashB}
# a dry echo, but said
echo 1 0 0 0
channel 1 0 lead \u00e9
# the bass
channel 2 1 bass
# instrument one
instrument 1 R... 28 bass

# the intro
pattern intro 3
# first row
C-3 R... 28  --- .... 00
... .... ..  ... .... ..
# third row: F then G
#
--- .... 00  ... .... ..

pattern tail 1
... .... ..  ... .... ..

# the order
order intro tail
# once more
order intro

# the end
`;

test('the song record carries the channel lines, the check and every comment, both ways', () => {
  const song = engine.readSong(commentedText);
  expect(song.parts).toEqual([{ instrument: 0, name: 'lead \u00e9', comments: [] }, { instrument: 1, name: 'bass', comments: ['# the bass'] }]);
  expect(song.check).toEqual({ soundcode: hashA, samples: hashB, comments: ['# the stamp'] });
  expect(song.comments).toEqual({ title: ['# the title'], author: [], tempo: [], channels: ['  # indented, before channels'], end: ['# the end'] });
  expect(song.echoes.map((e) => e.comments)).toEqual([['# a dry echo, but said'], []]);
  expect(song.instruments[0]!.comments).toEqual(['# instrument one']);
  expect(song.patterns.map((p) => [p.comments, p.rowComments])).toEqual([
    [['# the intro'], [{ at: 0, lines: ['# first row'] }, { at: 2, lines: ['# third row: F then G', '#'] }]],
    [[], []],
  ]);
  expect(song.orderComments).toEqual([{ at: 0, lines: ['# the order'] }, { at: 2, lines: ['# once more'] }]);
  expect(engine.writeSong(song)).toBe(commentedText);
  expect(engine.readSong(engine.writeSong(song))).toEqual(song);

  // Edited elsewhere, every comment stays where it stood; none of it
  // changes a byte.
  const edited = { ...song, title: 'Night drive 2', patterns: [{ ...song.patterns[0]!, cells: song.patterns[0]!.cells.slice() }, song.patterns[1]!] };
  edited.patterns[0]!.cells[1] = 0x8000 | (20 << 8);
  const text = engine.writeSong(edited);
  expect(text).toBe(commentedText.replace('title Night drive', 'title Night drive 2').replace('C-3 R... 28  --- .... 00', 'C-3 R... 28  E-3 R... 00'));
  expect(Uint8Array.from(engine.flattenSong(edited))).toEqual(nativeBuild(new TextEncoder().encode(text)).value);
  const bare = commentedText.split('\n').filter((l) => !/^\s*#|^(channel|check) /.test(l)).join('\n').replace('zubsong 2', 'zubsong 1');
  expect(Uint8Array.from(engine.flattenSong(song))).toEqual(nativeBuild(new TextEncoder().encode(bare)).value);

  // The page's own changes to the new parts come back as lines, and what
  // is not a song is refused with what is wrong.
  const parted = { ...song, parts: [{ instrument: 1, name: 'kick', comments: ['# now'] }, song.parts[1]!], check: null };
  expect(engine.writeSong(parted)).toContain('echo 1 0 0 0\n# now\nchannel 1 1 kick\n# the bass\nchannel 2 1 bass\n');
  expect(engine.writeSong({ ...parted, parts: song.parts.map((p) => ({ ...p, instrument: 0, name: '', comments: [] })) }).slice(0, 10)).toBe('zubsong 1\n');
  const refused: [Partial<SongStructure>, string][] = [
    [{ parts: [song.parts[0]!] }, 'there are 1 parts for 2 channels'],
    [{ parts: [{ instrument: 9, name: '', comments: [] }, song.parts[1]!] }, 'channel 1 names instrument 9, which is not defined'],
    [{ check: { soundcode: hashA, samples: 'ABC', comments: [] } }, 'the check\'s hashes are not both 64 lower-case hex digits'],
    [{ comments: { ...song.comments, end: ['the end'] } }, 'the comment at the end does not start with #'],
    [{ orderComments: [{ at: 3, lines: ['#'] }] }, 'position 4 of the order has comments, but the order has 3 positions'],
    [{ patterns: [{ ...song.patterns[0]!, rowComments: [{ at: 2, lines: ['#'] }, { at: 1, lines: ['#'] }] }, song.patterns[1]!] },
      'row 2 of pattern "intro" has comments out of order, after those of row 3'],
  ];
  for (const [change, message] of refused) expect(() => engine.writeSong({ ...song, ...change })).toThrow(message);
});

test('openSong makes the structure of a song file, soundcode or a score text in one call', () => {
  // Soundcode: the structure zub_dump --song's text reads to.
  for (const song of [...conformanceSongs(), ...exampleSongs(), ...generatedSongs(50, 5)]) {
    const found = trySong(() => engine.findSong(song.bytes));
    let opened: { song?: SongStructure; message?: string };
    try {
      opened = { song: engine.openSong(song.bytes, 'soundcode').song };
    } catch (e) {
      opened = { message: (e as Error).message };
    }
    expect(opened.message, song.name).toEqual(found.message);
    if (found.value !== undefined) expect(opened.song, song.name).toEqual(engine.readSong(found.value as string));
    if (found.value !== undefined) expect(engine.openSong(song.bytes, 'any').song, song.name).toEqual(opened.song);
  }
  // A song file, by its kind or its first line; its errors with their line.
  const text = new TextEncoder().encode(commentedText);
  expect(engine.openSong(text, 'song')).toEqual({ song: engine.readSong(commentedText), warnings: [], warningCount: 0 });
  expect(engine.openSong(text, 'any').song).toEqual(engine.readSong(commentedText));
  expect(trySong(() => engine.writeSong(engine.openSong(new TextEncoder().encode('zubsong 1\nchannels 1\n'), 'any').song)))
    .toEqual({ line: 3, message: 'the song has no tempo line' });
  // A score text: converted, its warnings as zub_convert's, then found.
  for (const score of scores().slice(0, 20)) {
    const converted = tryConvert(score.bytes);
    if (!converted.bytes) continue;
    const found = trySong(() => engine.findSong(converted.bytes!));
    if (found.value === undefined) {
      expect(() => engine.openSong(score.bytes, 'score'), score.name).toThrow(found.message!);
      continue;
    }
    const opened = engine.openSong(score.bytes, 'score');
    expect(opened.song, score.name).toEqual(engine.readSong(found.value as string));
    const again = engine.convert(score.bytes);
    expect([opened.warnings, opened.warningCount], score.name).toEqual([again.warnings, again.warningCount]);
  }
  expect(() => engine.openSong(text, 'toString' as SongKind)).toThrow('not toString');
  expect(() => engine.openSong(text, 'text' as SongKind)).toThrow('openSong takes the kind \'song\', \'soundcode\', \'score\' or \'any\', not text');
});

test('exportMidi gives the MIDI file of zub_render FILE.mid, and importMidi gives the song back', () => {
  const tune = new Uint8Array(readFileSync(join(examples, 'tune.mid')));
  const song = engine.importMidi(tune).soundcode;
  const dir = mkdtempSync(join(tmpdir(), 'zub-midi-'));
  try {
    writeFileSync(join(dir, 'song.sc'), song);
    const r = spawnSync(join(bin, 'zub_render'), [join(dir, 'song.sc'), join(dir, 'song.mid')]);
    expect(r.status).toBe(0);
    const midi = engine.exportMidi(song);
    expect(midi).toEqual(new Uint8Array(readFileSync(join(dir, 'song.mid'))));
    expect(engine.importMidi(midi).soundcode).toEqual(song);
    // A song file names the tracks: its title and each channel's part.
    writeFileSync(join(dir, 'song.zubsong'), engine.importMidiSong(tune).song);
    const named = spawnSync(join(bin, 'zub_render'), [join(dir, 'song.zubsong'), join(dir, 'named.mid')]);
    expect(named.status).toBe(0);
    const names = { title: '', channels: ['Melody', 'Chords', 'Chords', 'Chords', 'Drums'] };
    expect(engine.exportMidi(song, names)).toEqual(new Uint8Array(readFileSync(join(dir, 'named.mid'))));
    expect(engine.importMidiSong(engine.exportMidi(song, names)).song).toEqual(engine.importMidiSong(tune).song);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  expect(() => engine.exportMidi(Uint8Array.from([120]))).toThrow('the file is cut inside its header, after 1 byte');
  expect(() => engine.exportMidi(Uint8Array.from([120, 0, 1, 0, 0, 33]))).toThrow(
    'the file is cut between the note byte and the voice byte of row 0, channel 1',
  );
});
