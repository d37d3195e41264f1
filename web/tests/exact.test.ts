// Exactness in the page: zub.hash gives zub_render --hash's text for every
// song of the hash table, also where crypto.subtle is missing, and the
// hashing that the studio's check line uses (web/src/exact.ts) gives the
// programs' hashes however it is sliced.

import { expect, test } from '@playwright/test';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { loadEngine, type Engine } from '../src/engine.ts';
import { samplesHash, samplesHashNow, soundcodeHash, soundcodeOf } from '../src/exact.ts';
import { examples, native, root, wasmBytes } from './fixtures.ts';

// The table's songs that zub_render --hash takes as they are: soundcode and
// song files (scores and MIDI files need a conversion first).
function tableSongs(): { name: string; digest: string; bytes: number[] }[] {
  return readFileSync(join(root, 'tests', 'sample_hashes.txt'), 'utf8')
    .split('\n')
    .filter((line) => /\.(sc|zubsong)$/.test(line) && !line.startsWith('#'))
    .map((line) => {
      const [digest, name] = line.split(/\s+/);
      return { name: name!, digest: digest!, bytes: Array.from(readFileSync(join(root, name!))) };
    });
}

let engine: Engine;
test.beforeAll(async () => {
  engine = await loadEngine(wasmBytes());
});

test('zub.hash gives zub_render --hash\'s text, without crypto.subtle too, and the engine\'s message where a song fails', async ({ page }) => {
  const songs = tableSongs();
  expect(songs.length).toBeGreaterThanOrEqual(12);
  await page.goto('/');
  await page.evaluate(() => window.zub.ready);
  const demo = readFileSync(join(examples, 'demo.zubsong'), 'utf8');
  const got = await page.evaluate(async ({ all, text }) => {
    // As in a page served over plain http from another host.
    Object.defineProperty(crypto, 'subtle', { get: () => undefined });
    const out: string[] = [];
    for (const bytes of all) {
      try {
        out.push(await window.zub.hash(Uint8Array.from(bytes)));
      } catch (e) {
        out.push(`${(e as Error).name}: ${(e as Error).message}`);
      }
    }
    out.push(await window.zub.hash(text));
    out.push(await window.zub.hash('zubsong 1\ntempo 1\n').catch((e: Error) => `${e.name}: ${e.message}`));
    return out;
  }, { all: songs.map((s) => s.bytes), text: demo });
  songs.forEach((song, i) => {
    const hashed = native('zub_render', Uint8Array.from(song.bytes), ['--hash', 'IN']);
    // The engine's message, which the program says after the file's name.
    const expected = hashed.status === 0 ? hashed.stdout.toString().trim() : `EngineError: ${hashed.stderr.trim().replace(/^[^:]*: /, '')}`;
    expect.soft(got[i], song.name).toBe(expected);
    if (hashed.status === 0) expect.soft(got[i], song.name).toBe(song.digest);
  });
  expect(got[songs.length]).toBe(native('zub_render', new TextEncoder().encode(demo), ['--hash', 'IN']).stdout.toString().trim());
  expect(got[songs.length + 1]).toBe('SongFileError: line 3: the song has no channels line');
});

test('the hashes of a song\'s soundcode and samples are the programs\', however the rendering is sliced', async () => {
  const text = readFileSync(join(examples, 'demo.zubsong'), 'utf8');
  const soundcode = soundcodeOf(engine, text);
  expect(soundcodeHash(soundcode)).toBe(createHash('sha256').update(native('zub_build', new TextEncoder().encode(text), ['IN', 'OUT.sc']).outSc!).digest('hex'));
  const expected = native('zub_render', soundcode, ['--hash', 'IN']).stdout.toString().trim();
  expect(samplesHashNow(engine, soundcode)).toBe(expected);
  let pauses = 0;
  const sliced = await samplesHash(engine, soundcode, async () => { pauses += 1; }, 0);
  expect(sliced).toBe(expected);
  // A slice of no time still renders a row: a pause after each of the
  // demo's 201 rows (its 200 and the silent one in which it ends).
  expect(pauses).toBe(201);
  expect(soundcodeOf(engine, soundcode)).toBe(soundcode);
});
