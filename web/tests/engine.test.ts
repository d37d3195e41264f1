// The WebAssembly engine in node against the native programs of the same
// build: convert, render and dump byte for byte, failures with the same
// messages, and the row-at-a-time renderer.

import { expect, test } from '@playwright/test';

import { Engine, EngineError, loadEngine } from '../src/engine.ts';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import {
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
  expect(() => engine.render(Uint8Array.from([120]))).toThrow(new EngineError('unexpected end of file'));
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
  expect(() => player.nextRow()).toThrow('unexpected end of file');
  expect(() => player.nextRow()).toThrow(EngineError);
  expect(() => engine.open(Uint8Array.from([1, 0, 1]))).toThrow('unexpected end of file');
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
