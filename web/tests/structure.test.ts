// Songs with structure in the studio, driven as a person would: a pattern
// played twice, held notes, instruments, the order list and its undo, song
// files saved and opened, links of song files, and what zub_build makes of
// what the page saves.

import { expect, test } from '@playwright/test';
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { examples, native } from './fixtures.ts';
import { message, pairAt, press, screens, song, studio } from './page-helpers.ts';

const order = (page: import('@playwright/test').Page) => page.evaluate(() => window.zub.order());

test('typing in a pattern played twice changes both positions', async ({ page }) => {
  await studio(page);
  // A second position playing pattern A again: the Use list at position 1.
  await press(page, 'Alt+KeyP');
  expect(await order(page)).toEqual(['A', 'B']);
  await page.selectOption('#use-pattern', '0');
  expect(await order(page)).toEqual(['A', 'A']);
  await expect(page.locator('#order-list li')).toHaveText(['00  A×2', '01  A×2']);
  // Type at the top of the second position: both positions play it.
  await press(page, 'KeyZ');
  const bytes = await song(page);
  expect(bytes.length).toBe(14 + 128 * 8);
  expect(pairAt(bytes, 64, 0)).toEqual([0x80 | 16, 0]);
  expect(pairAt(bytes, 0, 0)).toEqual([0x80 | 16, 0]);
  expect(await page.evaluate(() => window.zub.cursor)).toEqual({ position: 1, row: 1, channel: 0, field: 'note' });
  await page.screenshot({ path: join(screens, 'shared-pattern.png') });
  // The list is ready for the next use: A again at a third position.
  await expect(page.locator('#use-pattern')).toHaveValue('');
  await press(page, 'Alt+KeyP');
  expect((await order(page)).length).toBe(3);
  await page.selectOption('#use-pattern', '0');
  expect(await order(page)).toEqual(['A', 'A', 'A']);
});

test('a typed note sounds on over the holds; a rest ends it; Backspace holds again', async ({ page }) => {
  await studio(page);
  await press(page, 'KeyZ', 'ArrowUp', 'Tab', 'KeyC', 'ArrowUp', 'Tab', 'KeyB');  // a chord of C-3 E-3 G-3
  let bytes = await song(page);
  for (let row = 1; row < 64; ++row)
    expect([0, 1, 2].map((c) => pairAt(bytes, row, c)), `row ${row}`).toEqual([[16, 0], [20, 0], [23, 0]]);
  // A rest at row 16 on the first channel ends its note; the holds after it are rests.
  await page.evaluate(() => (window.zub.cursor = { position: 0, row: 16, channel: 0, field: 'note' }));
  await press(page, 'Period');
  bytes = await song(page);
  expect([pairAt(bytes, 15, 0), pairAt(bytes, 16, 0), pairAt(bytes, 40, 0)]).toEqual([[16, 0], [0, 0], [0, 0]]);
  await press(page, 'ArrowUp', 'Backspace');
  bytes = await song(page);
  expect(pairAt(bytes, 40, 0)).toEqual([16, 0]);
  await page.screenshot({ path: join(screens, 'held-chord.png') });
});

test('the current instrument gives a typed note its flags and resonance; apply gives them to a selection', async ({ page }) => {
  await studio(page);
  await press(page, 'Alt+Digit3', 'KeyZ');  // kick: R..I 3F
  expect(pairAt(await song(page), 0, 0)).toEqual([0x80 | 16, 0x40 | 0x3f]);
  await expect(page.locator('#instrument-current')).toHaveText('03 kick');
  // The palette: the bass's resonance to 30, then it types with it.
  await page.locator('#instruments tr[data-number="2"] input[name=resonance]').fill('30');
  await page.locator('#instruments tr[data-number="2"] input[name=resonance]').press('Enter');
  await page.click('#instruments [data-pick="2"]');
  await press(page, 'KeyX');
  expect(pairAt(await song(page), 1, 0)).toEqual([0x80 | 18, 0x30]);
  // Retyping keeps the cell's own; the hat applied to both rows changes them.
  await press(page, 'ArrowUp', 'KeyC');
  expect(pairAt(await song(page), 1, 0)).toEqual([0x80 | 20, 0x30]);
  await page.evaluate(() => window.zub.select(0, 0, 1, 0));
  await press(page, 'Alt+Digit4', 'Alt+KeyI');
  const bytes = await song(page);
  expect([pairAt(bytes, 0, 0), pairAt(bytes, 1, 0)]).toEqual([[0xc0 | 16, 0x48], [0xc0 | 20, 0x48]]);
  expect(await page.evaluate(() => window.zub.instrument)).toBe(4);
});

test('order edits are undone and redone like any edit', async ({ page }) => {
  await studio(page);
  await press(page, 'KeyZ', 'Alt+KeyU');  // a copy of A, played after it
  expect(await order(page)).toEqual(['A', 'B']);
  await press(page, 'Alt+ArrowUp');
  expect(await order(page)).toEqual(['B', 'A']);
  await page.fill('#pattern-name', 'verse');
  await press(page, 'Enter');
  expect(await order(page)).toEqual(['verse', 'A']);
  await page.fill('#pattern-name', 'no spaces');
  await press(page, 'Enter');
  await expect(message(page)).toContainText('the pattern keeps its name');
  expect(await order(page)).toEqual(['verse', 'A']);
  await press(page, 'Control+KeyZ');
  expect(await order(page)).toEqual(['B', 'A']);
  await press(page, 'Control+KeyZ');
  expect(await order(page)).toEqual(['A', 'B']);
  await press(page, 'Control+KeyY');
  expect(await order(page)).toEqual(['B', 'A']);
  await page.click('#remove-position');
  expect(await order(page)).toEqual(['A']);
  // The last position stays, and says why.
  await press(page, 'Alt+Delete');
  expect(await order(page)).toEqual(['A']);
  await expect(message(page)).toHaveText('the order keeps its last position: a song plays at least one pattern');
  await press(page, 'Control+KeyZ');
  expect(await order(page)).toEqual(['B', 'A']);
  // Then… plays a pattern once more right after the cursor's position.
  await page.evaluate(() => (window.zub.cursor = { position: 0, row: 5, channel: 1, field: 'note' }));
  await page.selectOption('#again-pattern', '1');
  expect(await order(page)).toEqual(['B', 'B', 'A']);
  expect(await page.evaluate(() => window.zub.cursor)).toEqual({ position: 1, row: 0, channel: 1, field: 'note' });
  // The list reads Then… again, and the same choice from the new position
  // plays B a third time.
  await expect(page.locator('#again-pattern')).toHaveValue('');
  await page.selectOption('#again-pattern', '1');
  expect(await order(page)).toEqual(['B', 'B', 'B', 'A']);
  await press(page, 'Control+KeyZ', 'Control+KeyZ');
  expect(await order(page)).toEqual(['B', 'A']);
});

test('the song file saved by the page builds with zub_build to the very bytes it plays, and opens again', async ({ page }) => {
  await studio(page);
  await press(page, 'KeyZ', 'Alt+KeyP', 'KeyX', 'Alt+KeyU');
  await page.fill('#title', 'Night drive');
  await press(page, 'Enter');
  const [download] = await Promise.all([page.waitForEvent('download'), press(page, 'Control+KeyS')]);
  expect(download.suggestedFilename()).toBe('Night drive.zubsong');
  const path = join(tmpdir(), `zub-${Date.now()}.zubsong`);
  await download.saveAs(path);
  const text = readFileSync(path);
  expect(text.toString()).toBe(await page.evaluate(() => window.zub.project()));
  const built = native('zub_build', new Uint8Array(text), ['IN', 'OUT.sc']);
  expect(built.status, built.stderr).toBe(0);
  expect(Uint8Array.from(await song(page))).toEqual(new Uint8Array(built.outSc ?? []));
  // Opened again, from a file: the same song and order.
  await page.click('#new');
  await page.setInputFiles('#file-input', path);
  await expect(message(page)).toHaveText(`opened ${path.split('/').pop()}`);
  expect(await order(page)).toEqual(['A', 'B', 'C']);
  expect(Uint8Array.from(await song(page))).toEqual(new Uint8Array(built.outSc ?? []));
  // loadProject keeps the song where the text is none.
  const thrown = await page.evaluate(() => {
    try {
      window.zub.loadProject('zubsong 1\ntempo 1\nchannels 1\norder nowhere\n');
      return 'loaded';
    } catch (e) {
      return (e as Error).message;
    }
  });
  expect(thrown).toMatch(/^line \d+: /);
  expect(await order(page)).toEqual(['A', 'B', 'C']);
});

test('a song file with comments, channel lines and a check opens, and saved after an edit and shared by a link it keeps every line where it stood', async ({ page, context }) => {
  await studio(page);
  const hash = '0123456789abcdef'.repeat(4);
  const text = `zubsong 2
# a comment before the title
title Comments
tempo 120
channels 2
check ${hash} ${hash}
# the bass
channel 2 1 bass
instrument 1 R... 28 bass

# verse: F then G
pattern A 4
# bar 1
--- .... 00  ... .... ..
... .... ..  ... .... ..
# bar 2
... .... ..  ... .... ..
... .... ..  ... .... ..

# twice
order A A

# the end
`;
  const path = join(tmpdir(), `zub-${Date.now()}-comments.zubsong`);
  writeFileSync(path, text);
  await page.setInputFiles('#file-input', path);
  // Its check line is no stamp of this song: a warning, and the song opens.
  await expect(message(page)).toHaveText(`opened ${path.split('/').pop()}\n"Comments": the check line is out of date: ` +
    'the song was edited since it was stamped (saving stamps it again)');
  // Saved, the song is stamped afresh, as zub_build --stamp stamps it.
  const stamp = (song: string) => {
    const bytes = new TextEncoder().encode(song);
    const soundcode = native('zub_build', bytes, ['IN', 'OUT.sc']).outSc!;
    return `check ${createHash('sha256').update(soundcode).digest('hex')} ${native('zub_render', bytes, ['--hash', 'IN']).stdout.toString().trim()}`;
  };
  expect(await page.evaluate(() => window.zub.project())).toBe(text.replace(/^check .*$/m, stamp(text)));
  // A note typed in the last row: that row's line alone changes, and the
  // check line.
  await press(page, 'ArrowDown', 'ArrowDown', 'ArrowDown', 'KeyZ');
  const [download] = await Promise.all([page.waitForEvent('download'), press(page, 'Control+KeyS')]);
  const saved = join(tmpdir(), `zub-${Date.now()}-saved.zubsong`);
  await download.saveAs(saved);
  const savedText = readFileSync(saved, 'utf8');
  const lines = savedText.split('\n');
  expect(lines.filter((l, i) => l !== text.split('\n')[i])).toEqual([stamp(savedText), expect.stringMatching(/^C-3 [R.][D.][G.][I.] [0-9A-F]{2} {2}\.\.\. \.\.\.\. \.\.$/)]);
  expect(lines.length).toBe(text.split('\n').length);
  await page.click('#copy-link');
  await expect(page).toHaveURL(/#song=/);
  const other = await context.newPage();
  await studio(other, page.url().replace(/^.*?\/#/, '/#'));
  expect(await other.evaluate(() => window.zub.project())).toBe(savedText);
});

test('a .sc and a .score open with their structure found, as zub_dump --song finds it', async ({ page }) => {
  await studio(page);
  const demo = new Uint8Array(readFileSync(join(examples, 'demo.score')));
  const sc = native('zub_convert', demo, ['IN', 'OUT']).out!;
  const file = join(tmpdir(), `zub-${Date.now()}-demo.sc`);
  writeFileSync(file, sc);
  await page.setInputFiles('#file-input', file);
  await expect(message(page)).toContainText('opened');
  // Its check line too: the page stamps it as zub_dump --song does.
  expect(await page.evaluate(() => window.zub.project())).toBe(native('zub_dump', new Uint8Array(sc), ['--song', 'IN']).stdout.toString().replace('zubsong 2\n', 'zubsong 2\ntitle ' + file.split('/').pop()!.replace(/\.sc$/, '') + '\n'));
  expect(Uint8Array.from(await song(page))).toEqual(new Uint8Array(sc));
});

test('the demo is a song file; the grid marks its patterns; it fits 1280 x 720', async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 720 });
  await studio(page);
  await page.click('#demo');
  await expect(message(page)).toContainText('demo');
  const built = native('zub_build', new Uint8Array(readFileSync(join(examples, 'demo.zubsong'))), ['IN', 'OUT.sc']);
  expect(Uint8Array.from(await song(page))).toEqual(new Uint8Array(built.outSc ?? []));
  expect((await order(page)).length).toBeGreaterThan(1);
  await page.screenshot({ path: join(screens, 'demo-structure.png') });
});

test('a newcomer\'s song: a held chord typed once, a chorus played again by the order, saved and built by zub_build to the page\'s bytes, one note changed is one line of the file and its check line', async ({ page }) => {
  await studio(page);
  // The verse: 16 rows, a chord of C-3 E-3 G-3 typed once and held.
  await page.fill('#rows', '16');
  await press(page, 'Enter', 'KeyZ', 'ArrowUp', 'Tab', 'KeyC', 'ArrowUp', 'Tab', 'KeyB');
  // The chorus: a new pattern of as many rows, two notes on the first channel.
  await press(page, 'Alt+KeyP', 'Shift+Tab', 'Shift+Tab', 'KeyQ', 'KeyW');
  // A bridge, then the chorus again: a position after it that plays B.
  await press(page, 'Alt+KeyP', 'KeyN');
  await page.selectOption('#again-pattern', '1');
  expect(await order(page)).toEqual(['A', 'B', 'C', 'B']);
  expect(await page.evaluate(() => window.zub.cursor)).toEqual({ position: 3, row: 0, channel: 0, field: 'note' });
  await expect(page.locator('#order-list li')).toHaveText(['00  A', '01  B×2', '02  C', '03  B×2']);
  await page.fill('#title', 'First song');
  await press(page, 'Enter');
  const [download] = await Promise.all([page.waitForEvent('download'), press(page, 'Control+KeyS')]);
  expect(download.suggestedFilename()).toBe('First song.zubsong');
  const path = join(tmpdir(), `zub-${Date.now()}-first.zubsong`);
  await download.saveAs(path);
  const saved = readFileSync(path, 'utf8');
  expect(saved.match(/^pattern .*$/gm)).toEqual(['pattern A 16', 'pattern B 16', 'pattern C 16']);
  expect(saved).toContain('\norder A B C B\n');
  const built = native('zub_build', new Uint8Array(Buffer.from(saved)), ['IN', 'OUT.sc']);
  expect(built.status, built.stderr).toBe(0);
  const bytes = await song(page);
  expect(Uint8Array.from(bytes)).toEqual(new Uint8Array(built.outSc ?? []));
  // What it plays: the lead's counter reset on each typed note, its
  // resonance 00; the chord sounds on through the verse's 16 rows.
  expect(bytes.length).toBe(14 + 64 * 8);
  expect([0, 1, 2].map((c) => pairAt(bytes, 0, c))).toEqual([[0x80 | 16, 0], [0x80 | 20, 0], [0x80 | 23, 0]]);
  for (let row = 1; row < 16; ++row)
    expect([0, 1, 2].map((c) => pairAt(bytes, row, c)), `row ${row}`).toEqual([[16, 0], [20, 0], [23, 0]]);
  // The chorus at positions 1 and 3: the same rows, after the chord ended.
  const chorus = (start: number) => Array.from({ length: 16 }, (_, r) => [0, 1, 2, 3].map((c) => pairAt(bytes, start + r, c)));
  expect(chorus(48)).toEqual(chorus(16));
  expect([pairAt(bytes, 16, 0), pairAt(bytes, 17, 0), pairAt(bytes, 18, 0), pairAt(bytes, 16, 1)]).toEqual([[0x80 | 28, 0], [0x80 | 30, 0], [30, 0], [20, 0]]);
  expect(pairAt(bytes, 32, 0)).toEqual([0x80 | 25, 0]);
  // One note of the chorus changed: one line of the song file differs, and
  // the check line with its hashes.
  await page.evaluate(() => (window.zub.cursor = { position: 3, row: 1, channel: 0, field: 'note' }));
  await press(page, 'KeyE');
  const changed = (await page.evaluate(() => window.zub.project())).split('\n');
  const before = saved.split('\n');
  expect(changed.length).toBe(before.length);
  const differing = before.flatMap((line, i) => (line === changed[i] ? [] : [[line, changed[i]]]));
  const check = expect.stringMatching(/^check [0-9a-f]{64} [0-9a-f]{64}$/);
  expect(differing).toEqual([[check, check], ['D-4 R... 00  ... .... ..  ... .... ..  ... .... ..', 'E-4 R... 00  ... .... ..  ... .... ..  ... .... ..']]);
  expect(pairAt(await song(page), 17, 0)).toEqual([0x80 | 32, 0]);
});
