// Parts and their instruments in the studio, driven as a person would: the
// palette that adds, renames, edits and removes instruments (also in a
// song that has none), a copy of a pattern ready to change, and the
// patterns no position plays removed by one command.

import { expect, test, type Page } from '@playwright/test';

import { message, pairAt, press, song, studio } from './page-helpers.ts';

const project = (page: Page) => page.evaluate(() => window.zub.project());
const instrumentLines = async (page: Page) => (await project(page)).split('\n').filter((l) => l.startsWith('instrument '));
const cursor = (page: Page) => page.evaluate(() => window.zub.cursor);

test('the palette adds, renames, edits and removes instruments, also in a song that has none', async ({ page }) => {
  await studio(page);
  // Soundcode opens with its patterns found, and no instruments.
  await page.evaluate(() => window.zub.load(Uint8Array.from([120, 0, 0, 0, 0, 0, 0, 0, 0])));
  await expect(page.locator('#instruments tr')).toHaveCount(0);
  await page.click('#add-instrument');
  await expect(page.locator('#instruments tr')).toHaveCount(1);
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
