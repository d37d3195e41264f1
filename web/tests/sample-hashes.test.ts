// The table of sample hashes (tests/sample_hashes.txt) in node through the
// WebAssembly module and in the page in Chromium: every conformance song and
// example gives the samples it gives natively, on every path. The songs are
// made ready (scores converted, song files flattened, MIDI files imported)
// by the module in node; the page renders each and hashes its samples.

import { expect, test } from '@playwright/test';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { EngineError, loadEngine, type Engine } from '../src/engine.ts';
import { root, wasmBytes } from './fixtures.ts';

interface HashedSong {
  name: string;
  digest: string;
  soundcode: Uint8Array;
}

function hashTable(): { name: string; digest: string }[] {
  return readFileSync(join(root, 'tests', 'sample_hashes.txt'), 'utf8')
    .split('\n')
    .filter((line) => line !== '' && !line.startsWith('#'))
    .map((line) => {
      const [digest, name] = line.split(/\s+/);
      return { name: name!, digest: digest! };
    });
}

// What zub_render takes for each song, as the native test makes it.
function songsOfTable(engine: Engine): HashedSong[] {
  return hashTable().map(({ name, digest }) => {
    const bytes = new Uint8Array(readFileSync(join(root, name)));
    const soundcode = name.endsWith('.score')
      ? engine.convert(bytes)
      : name.endsWith('.zubsong')
        ? engine.flattenSong(bytes)
        : name.endsWith('.mid')
          ? engine.importMidi(bytes).soundcode
          : bytes;
    return { name, digest, soundcode: Uint8Array.from(soundcode) };
  });
}

let engine: Engine;
let songs: HashedSong[];
test.beforeAll(async () => {
  engine = await loadEngine(wasmBytes());
  songs = songsOfTable(engine);
  expect(songs.length).toBeGreaterThanOrEqual(20);
});

test('in node, every song of the table gives its samples', () => {
  for (const song of songs) {
    // Row by row, as zub_render writes them: a song that fails on the way
    // keeps the rows before.
    const hash = createHash('sha256');
    const player = engine.open(song.soundcode);
    try {
      for (let row = player.nextRow(); row !== null; row = player.nextRow())
        hash.update(new Uint8Array(row.buffer, row.byteOffset, row.byteLength));
    } catch (e) {
      if (!(e instanceof EngineError)) throw e;
    }
    expect.soft(hash.digest('hex'), song.name).toBe(song.digest);
  }
});

test('in the page, every song of the table gives its samples', async ({ page }) => {
  await page.goto('/');
  await page.evaluate(() => window.zub.ready);
  const digests = await page.evaluate(async (all: number[][]) => {
    const hex = (b: ArrayBuffer) => Array.from(new Uint8Array(b), (x) => x.toString(16).padStart(2, '0')).join('');
    const out: string[] = [];
    for (const bytes of all) {
      const rows: Int16Array[] = [];
      const player = window.zub.open(Uint8Array.from(bytes));
      try {
        for (let row = player.nextRow(); row !== null; row = player.nextRow()) rows.push(row);
      } catch (e) {
        if (!(e instanceof window.zub.EngineError)) throw e;
      }
      const samples = new Int16Array(rows.reduce((n, r) => n + r.length, 0));
      rows.reduce((at, r) => (samples.set(r, at), at + r.length), 0);
      out.push(hex(await crypto.subtle.digest('SHA-256', samples)));
    }
    return out;
  }, songs.map((s) => Array.from(s.soundcode)));
  songs.forEach((song, i) => expect.soft(digests[i], song.name).toBe(song.digest));
});
