// Parts and their instruments in the studio, driven as a person would: a
// channel that plays a part of its own, the palette that adds, renames,
// edits and removes instruments (also in a song that has none), a copy of
// a pattern ready to change, the patterns no position plays removed by one
// command, and a hand-written song whose comments follow their lines
// through the edits and come back in the file saved.

import { expect, test, type Page } from '@playwright/test';
import { readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { loadEngine } from '../src/engine.ts';
import { native, wasmBytes } from './fixtures.ts';
import { message, pairAt, press, song, studio } from './page-helpers.ts';

const project = (page: Page) => page.evaluate(() => window.zub.project());
const instrumentLines = async (page: Page) => (await project(page)).split('\n').filter((l) => l.startsWith('instrument '));
const cursor = (page: Page) => page.evaluate(() => window.zub.cursor);

test('the palette adds, renames, edits and removes instruments, also in a song that has none', async ({ page }) => {
  await studio(page);
  // Soundcode opens with its patterns found, and no instruments.
  await page.evaluate(() => window.zub.load(Uint8Array.from([120, 0, 0, 0, 0, 0, 0, 0, 0])));
  await expect(page.locator('#instruments tr[data-number]')).toHaveCount(0);
  await page.click('#add-instrument');
  await expect(page.locator('#instruments tr[data-number]')).toHaveCount(1);
  // The new instrument's name has the keys, and it is the one typed with.
  await page.keyboard.type('bass');
  await press(page, 'Enter');
  await page.fill('#instruments [data-number="1"] input[name=resonance]', '28');
  await press(page, 'Enter');
  await page.check('#instruments [data-number="1"] input[name=decay]');
  expect(await instrumentLines(page)).toEqual(['instrument 1 RD.. 28 bass']);
  await expect(page.locator('#instrument-current')).toHaveText('01 bass');
  await press(page, 'KeyZ');
  expect(pairAt8(await song(page), 0)).toEqual([0x80 | 0x40 | 16, 0x28]);
  // A second one takes the next number; removing the first is one undo step.
  await page.click('#add-instrument');
  expect(await instrumentLines(page)).toEqual(['instrument 1 RD.. 28 bass', 'instrument 2 R... 00']);
  await page.click('#instruments [data-remove="1"]');
  expect(await instrumentLines(page)).toEqual(['instrument 2 R... 00']);
  await expect(message(page)).toHaveText('instrument 1 (bass) removed (Ctrl+Z brings it back)');
  await press(page, 'Control+KeyZ');
  expect(await instrumentLines(page)).toEqual(['instrument 1 RD.. 28 bass', 'instrument 2 R... 00']);
});

// The pair of row r in a one-channel song.
const pairAt8 = (bytes: number[], row: number) => bytes.slice(5 + 2 * row, 7 + 2 * row);

test('Alt+U copies the pattern after it and puts the cursor on the copy\'s first row, channel 1, for a change there alone', async ({ page }) => {
  await studio(page);
  await press(page, 'KeyZ', 'KeyX', 'Tab', 'Tab', 'ArrowDown', 'ArrowDown');
  await press(page, 'Alt+KeyU');
  expect(await page.evaluate(() => window.zub.order())).toEqual(['A', 'B']);
  expect(await cursor(page)).toEqual({ position: 1, row: 0, channel: 0, field: 'note' });
  await press(page, 'KeyC');
  const bytes = await song(page);
  expect([pairAt(bytes, 0, 0), pairAt(bytes, 64, 0), pairAt(bytes, 65, 0)]).toEqual([[0x80 | 16, 0], [0x80 | 20, 0], [0x80 | 18, 0]]);
});

test('the patterns no position plays are removed by one command, listed, and brought back by Ctrl+Z', async ({ page }) => {
  await studio(page);
  await page.evaluate(() => window.zub.loadProject(
    'zubsong 1\ntempo 120\nchannels 1\npattern intro 1\nC-3 R... 00\npattern verse 1\nD-3 R... 00\npattern bridge 1\nE-3 R... 00\norder verse\n'));
  const before = await project(page);
  const bytes = await song(page);
  await press(page, 'Alt+Shift+Delete');
  await expect(message(page)).toHaveText('removed 2 patterns that no position plays: intro, bridge (Ctrl+Z brings them back)');
  expect(await project(page)).not.toContain('pattern intro');
  expect(await song(page)).toEqual(bytes);
  await page.click('#remove-unused');
  await expect(message(page)).toHaveText('every pattern is played at some position: none to remove');
  await press(page, 'Control+KeyZ');
  expect(await project(page)).toBe(before);
});

test('a channel plays its part: its notes take its instrument (the palette\'s where it has none), its heading names it, and a removed instrument leaves it with none', async ({ page }) => {
  await studio(page);
  // Channel 2 plays the bass (instrument 2, R... 28) while the palette has the lead (1, R... 00).
  await press(page, 'Tab');
  await page.fill('#part-name', 'bass');
  await press(page, 'Enter');
  await page.selectOption('#part-instrument', '2');
  await page.locator('#grid').focus();
  await press(page, 'KeyZ', 'ArrowUp', 'Shift+Tab', 'KeyX');
  let bytes = await song(page);
  expect([pairAt(bytes, 0, 1), pairAt(bytes, 0, 0)]).toEqual([[0x80 | 16, 0x28], [0x80 | 18, 0]]);
  const text = await project(page);
  // The check line, stamped afresh, stands after channels.
  const lines = text.split('\n');
  expect(lines[4]).toMatch(/^check [0-9a-f]{64} [0-9a-f]{64}$/);
  expect(lines.filter((l) => !l.startsWith('check ')).slice(0, 6)).toEqual(['zubsong 2', 'title untitled', 'tempo 120', 'channels 4', 'channel 2 2 bass', 'instrument 1 R... 00 lead']);
  // The heading's tooltip names the part and its instrument.
  const grid = (await page.locator('#grid').boundingBox())!;
  await page.mouse.move(grid.x + 48 + 96 + 10, grid.y + 10);
  await expect(page.locator('#grid')).toHaveAttribute('title', 'channel 2 (bass, instrument 2 bass): echo delay 0 16ths, feedback 0, mix 0');
  // Without instrument 2 the channel types with the palette's choice.
  await page.click('#instruments [data-remove="2"]');
  expect(await project(page)).toContain('\nchannel 2 0 bass\n');
  await page.locator('#grid').focus();
  await press(page, 'Tab', 'ArrowDown', 'KeyC');
  bytes = await song(page);
  expect(pairAt(bytes, 2, 1)).toEqual([0x80 | 20, 0]);
  await press(page, 'Control+KeyZ', 'Control+KeyZ');
  expect(await project(page)).toBe(text);
});

// A hand-written song of the story: a comment for the song, the parts, each
// pattern, a row or two and the order's sections.
const story = `zubsong 2
# the story
title harbour
tempo 120
channels 2
# lead and bass
channel 2 2 bass
instrument 1 R... 00 lead
instrument 2 R... 28 bass
# A: the theme
pattern A 4
# bar 1
C-3 R... 00  ... .... ..
... .... ..  ... .... ..
# the answer
E-3 R... 00  ... .... ..
... .... ..  ... .... ..
# A2: the theme with its bass
pattern A2 2
... .... ..  ... .... ..
... .... ..  ... .... ..
# bridge: F then G
pattern B 4
F-3 R... 00  ... .... ..
# a row to go
... .... ..  ... .... ..
G-3 R... 00  ... .... ..
... .... ..  ... .... ..
order A A2
# the bridge
order B A
# the end
`;

test('a hand-written song keeps every comment where its line goes through rows put in and taken out, a moved position and a typed bass, and saved it builds to the page\'s bytes', async ({ page }) => {
  const engine = await loadEngine(wasmBytes());
  await studio(page);
  const path = join(tmpdir(), `zub-${Date.now()}-harbour.zubsong`);
  writeFileSync(path, story);
  await page.setInputFiles('#file-input', path);
  await expect(message(page)).toHaveText(`opened ${path.split('/').pop()}`);
  const at = (position: number, row: number, channel = 0) =>
    page.evaluate(([p, r, c]) => (window.zub.cursor = { position: p!, row: r!, channel: c!, field: 'note' }), [position, row, channel]);
  // A row in above "the answer"; the row with "a row to go" out; B moved
  // after the A that followed it; a bass note in A2 (channel 2 plays the bass).
  await at(0, 2);
  await press(page, 'Control+Insert');
  await at(2, 1);
  await press(page, 'Control+Shift+Delete');
  await press(page, 'Alt+ArrowDown');
  await at(1, 0, 1);
  await press(page, 'KeyZ');
  const [download] = await Promise.all([page.waitForEvent('download'), press(page, 'Control+KeyS')]);
  const saved = join(tmpdir(), `zub-${Date.now()}-saved.zubsong`);
  await download.saveAs(saved);
  const expected = story
    .replace('... .... ..  ... .... ..\n# the answer\n', '... .... ..  ... .... ..\n... .... ..  ... .... ..\n# the answer\n')
    .replace('pattern A 4', 'pattern A 5')
    .replace('pattern A2 2\n... .... ..  ... .... ..', 'pattern A2 2\n... .... ..  C-3 R... 28')
    .replace('pattern B 4', 'pattern B 3').replace('# a row to go\n... .... ..  ... .... ..\n', '')
    .replace('order A A2\n# the bridge\norder B A\n', 'order A A2 A\n# the bridge\norder B\n');
  // Saved with a fresh check line, which zub_build verifies.
  expect(readFileSync(saved, 'utf8').replace(/^check .*\n/m, '')).toBe(engine.writeSong(engine.readSong(expected)));
  const built = native('zub_build', new Uint8Array(readFileSync(saved)), ['IN', 'OUT.sc']);
  expect(built.status, built.stderr).toBe(0);
  expect(Uint8Array.from(await song(page))).toEqual(new Uint8Array(built.outSc ?? []));
  // Opened again: the very file.
  await page.setInputFiles('#file-input', saved);
  expect(await project(page)).toBe(readFileSync(saved, 'utf8'));
});
