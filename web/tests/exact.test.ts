// Exactness in the page: zub.hash gives zub_render --hash's text for every
// song of the hash table, also where crypto.subtle is missing; the hashing
// that the studio's check line uses (web/src/exact.ts) gives the programs'
// hashes however it is sliced; the check line is checked when a song
// opens and stamped when it is saved (check-line.ts), in node and in the
// page.

import { expect, test } from '@playwright/test';
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { CheckLine } from '../src/check-line.ts';
import { loadEngine, type Engine } from '../src/engine.ts';
import { samplesHash, samplesHashNow, soundcodeHash, soundcodeOf } from '../src/exact.ts';
import { MessageLine } from '../src/messages.ts';
import { Song } from '../src/song.ts';
import { examples, native, root, wasmBytes } from './fixtures.ts';
import { message, press, studio } from './page-helpers.ts';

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

// A small song, its hashes as the programs give them, and the same song
// with a check line of given hashes.
const body = 'tempo 120\nchannels 1\n\npattern A 2\nC-3 R... 00\n--- .... 00\n\norder A\n';
const plain = `zubsong 1\n${body}`;
const nativeStamp = () => {
  const bytes = new TextEncoder().encode(plain);
  return {
    soundcode: createHash('sha256').update(native('zub_build', bytes, ['IN', 'OUT.sc']).outSc!).digest('hex'),
    samples: native('zub_render', bytes, ['--hash', 'IN']).stdout.toString().trim(),
  };
};
const other = 'f'.repeat(64);
const stamped = (soundcode: string, samples: string, comment = '') =>
  `zubsong 2\ntempo 120\nchannels 1\n${comment}check ${soundcode} ${samples}\n\npattern A 2\nC-3 R... 00\n--- .... 00\n\norder A\n`;

test('the check line: checked as a song opens, and stamped as it is saved', async () => {
  const { soundcode, samples } = nativeStamp();
  const fresh = stamped(soundcode, samples);
  const otherwise = `"untitled": this song renders to samples sha256 ${samples}, not the ${other} it was stamped with`;
  const cases: { name: string; text: string; open: 'replace' | 'reset' | 'recent'; edit?: (s: Song) => void; message: string; mark: string; saved: string }[] = [
    { name: 'exact', text: fresh, open: 'replace', message: 'opened', mark: `exact ${samples.slice(0, 8)}`, saved: fresh },
    { name: 'no line: none to check, one saved', text: plain, open: 'replace', message: 'opened', mark: '', saved: fresh },
    { name: 'rendered otherwise: the error, and the line kept as it stood', text: stamped(soundcode, other), open: 'replace',
      message: otherwise, mark: '', saved: stamped(soundcode, other) },
    { name: 'rendered otherwise, its title edited: the error stays, and so does the line', text: stamped(soundcode, other), open: 'replace',
      edit: (s) => s.setTitle('t'), message: otherwise, mark: '', saved: stamped(soundcode, other).replace('tempo', 'title t\ntempo') },
    { name: 'rendered otherwise, a note edited: stamped afresh', text: stamped(soundcode, other), open: 'replace',
      edit: (s) => s.setCell(1, 0, 0x9000), message: otherwise, mark: '', saved: 'verified' },
    { name: 'edited since its stamp: a warning', text: stamped(other, samples, '# stamped\n'), open: 'replace',
      message: 'opened\n"untitled": the check line is out of date: the song was edited since it was stamped (saving stamps it again)',
      mark: '', saved: stamped(soundcode, samples, '# stamped\n') },
    { name: 'the kept song, edited since its stamp: no word', text: stamped(other, samples), open: 'reset', message: 'opened', mark: '', saved: fresh },
    { name: 'a song of the recent list, edited since its stamp: no word', text: stamped(other, samples), open: 'recent', message: 'opened', mark: '', saved: fresh },
    { name: 'a song of the recent list, then another song: the other is warned of', text: stamped(other, samples), open: 'recent',
      edit: (s) => s.replace({ ...engine.readSong(stamped(other, samples)), title: 'untitled' }, 2), mark: '', saved: fresh,
      message: 'opened\n"untitled": the check line is out of date: the song was edited since it was stamped (saving stamps it again)' },
    { name: 'exact, then edited: the mark goes', text: fresh, open: 'replace', edit: (s) => s.setCell(1, 0, 0x9000), message: 'opened', mark: '',
      saved: 'verified' },
    { name: 'exact, then edited and undone: the mark is back', text: fresh, open: 'replace', edit: (s) => { s.setCell(1, 0, 0x9000); s.undo(); },
      message: 'opened', mark: `exact ${samples.slice(0, 8)}`, saved: fresh },
    { name: 'exact, its title edited: the sound and the mark stay', text: fresh, open: 'replace', edit: (s) => s.setTitle('t'),
      message: 'opened', mark: `exact ${samples.slice(0, 8)}`, saved: fresh.replace('tempo', 'title t\ntempo') },
  ];
  for (const c of cases) {
    const element = { textContent: '', className: '' } as unknown as HTMLElement;
    const mark = { textContent: '', title: '', hidden: true } as unknown as HTMLElement;
    const song = new Song((x) => engine.flattenSong(x));
    const messages = new MessageLine(element, () => song.keptAs);
    const line = new CheckLine(engine, song, messages, mark, async (bytes) => samplesHashNow(engine, bytes));
    const opened = { ...engine.readSong(c.text), title: 'untitled' };
    if (c.open === 'recent') line.keptCopyNext();
    if (c.open === 'reset') song.reset(opened, 1);
    else song.replace(opened, 1);
    messages.say('opened');
    await new Promise((resolve) => setTimeout(resolve, 0));
    if (c.edit) {
      c.edit(song);
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    expect(messages.text, c.name).toBe(c.message);
    expect(line.exact, c.name).toBe(c.mark);
    const saved = engine.writeSong(line.stamped());
    if (c.saved !== 'verified') {
      expect(saved.replace('title untitled\n', ''), c.name).toBe(c.saved);
      continue;
    }
    // A song of another sound, stamped as zub_build verifies it.
    expect(saved, c.name).not.toContain(samples);
    const built = native('zub_build', new TextEncoder().encode(saved), ['IN', 'OUT.sc']);
    expect([built.status, built.stderr], c.name).toEqual([0, '']);
  }
});

test('in the page: a stamped song is marked exact, one whose samples differ is shown with the error, and what the page saves builds with its check verified', async ({ page }) => {
  await studio(page);
  await page.click('#demo');
  await expect.poll(() => page.evaluate(() => window.zub.exact)).toBe('exact 1bb4ee7e');
  await expect(page.locator('#exact-mark')).toHaveText('exact 1bb4ee7e');
  await expect(message(page)).toHaveText('the demo song: press F5 to play it');

  // A samples hash altered by hand: the song opens, and the page says so.
  const { soundcode } = nativeStamp();
  const altered = stamped(soundcode, other);
  const path = join(tmpdir(), `zub-${Date.now()}-altered.zubsong`);
  writeFileSync(path, altered);
  await page.setInputFiles('#file-input', path);
  const title = path.split('/').pop()!.replace(/\.zubsong$/, '');
  await expect(message(page)).toHaveText(new RegExp(`^"${title}": this song renders to samples sha256 [0-9a-f]{64}, not the ${other} it was stamped with$`));
  await expect(message(page)).toHaveClass('error');
  await expect(page.locator('#exact-mark')).toBeHidden();
  expect(await page.evaluate(() => window.zub.order())).toEqual(['A']);
  expect(await page.evaluate(() => window.zub.project())).toBe(altered.replace('tempo', `title ${title}\ntempo`));
  // So do the programs.
  const refused = native('zub_build', new TextEncoder().encode(altered), ['IN', 'OUT.sc']);
  expect(refused.status).toBe(1);
  expect(refused.stderr).toMatch(/:4: error: this song renders to samples sha256 [0-9a-f]{64}, not the f{64} it was stamped with\n$/);

  // An edit (D-3 for C-3), and the song saved: zub_build takes it without
  // a word.
  await press(page, 'KeyX');
  const [download] = await Promise.all([page.waitForEvent('download'), press(page, 'Control+KeyS')]);
  const saved = join(tmpdir(), `zub-${Date.now()}-saved.zubsong`);
  await download.saveAs(saved);
  const built = native('zub_build', new Uint8Array(readFileSync(saved)), ['IN', 'OUT.sc']);
  expect([built.status, built.stderr]).toEqual([0, '']);
  expect(Array.from(built.outSc!)).toEqual(await page.evaluate(() => Array.from(window.zub.song())));
  expect(readFileSync(saved, 'utf8')).toMatch(/^check [0-9a-f]{64} [0-9a-f]{64}$/m);

  // The kept song comes back after a reload with no word about its line.
  await page.reload();
  await page.evaluate(() => window.zub.ready);
  await expect(message(page)).toHaveText(`your song "${title}" is back`);
});
