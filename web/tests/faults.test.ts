// Faults the studio had, each driven as a person meets it: links that undid
// later edits, a broken link that lost the kept song, insert with a
// selection, retyped notes losing their flags, resonance wrapping, keys lost
// after a click, settings silently put back, songs replaced without undo,
// and slow tempos running dry.

import { expect, test } from '@playwright/test';

import { message, pairAt, press, song, studio } from './page-helpers.ts';

const title = (page: import('@playwright/test').Page) => page.locator('#song-name');

test('a link does not undo later edits, and keeps the song\'s name', async ({ page, context }) => {
  await studio(page);
  await press(page, 'KeyZ', 'KeyX');
  await page.click('#copy-link');
  await expect(page).toHaveURL(/#song=/);
  await press(page, 'KeyC');
  const edited = await song(page);
  await expect(page).not.toHaveURL(/#song=/);
  await page.reload();
  await page.evaluate(() => window.zub.ready);
  expect(await song(page)).toEqual(edited);
  await expect(title(page)).toHaveText('untitled');

  // A link opened elsewhere: its song, then edits, then a reload.
  const link = await context.newPage();
  await studio(link, `/#sc=${Buffer.from(Uint8Array.from([120, 0, 0, 0, 0, 0x90, 0])).toString('base64url')}`);
  await expect(link).not.toHaveURL(/#sc=/);
  await press(link, 'ArrowDown', 'KeyZ');
  const linkEdited = await song(link);
  await link.reload();
  await link.evaluate(() => window.zub.ready);
  expect(await song(link)).toEqual(linkEdited);
  await expect(title(link)).toHaveText('shared song');
});

test('a broken link at start-up shows its error and keeps the kept song', async ({ page }) => {
  await studio(page);
  await press(page, 'KeyZ', 'KeyX');
  const kept = await song(page);
  await page.goto('about:blank');  // a start-up, not a change of the address's # part
  await studio(page, '/#sc=!!!');
  await expect(message(page)).toHaveText("the link's song did not load: the link's song is not valid base64url");
  expect(await song(page)).toEqual(kept);
  // The next keys edit the kept song, and that is what is kept.
  await press(page, 'ArrowDown', 'ArrowDown', 'KeyC');
  await page.reload();
  await page.evaluate(() => window.zub.ready);
  const after = await song(page);
  expect([0, 1, 2].map((r) => pairAt(after, r, 0))).toEqual([pairAt(kept, 0, 0), pairAt(kept, 1, 0), [0x80 | 20, 0]]);
});

test('insert and delete act on the selected rows and channels, with Ctrl on all', async ({ page }) => {
  await studio(page);
  await press(page, 'KeyZ', 'KeyX', 'KeyC', 'Tab', 'Home', 'KeyV');
  // Rows 1 and 2 of channel 0 selected, from the bottom up: two rows go in at row 1.
  await press(page, 'Shift+Tab', 'Home', 'ArrowDown', 'ArrowDown', 'Shift+ArrowUp', 'Insert');
  let bytes = await song(page);
  expect(bytes.length).toBe(14 + 64 * 8);
  expect([0, 1, 2, 3, 4].map((r) => pairAt(bytes, r, 0)[0])).toEqual([0x80 | 16, 16, 16, 0x80 | 18, 0x80 | 20]);  // holds: C-3 sounds on
  expect(pairAt(bytes, 0, 1)).toEqual([0x80 | 21, 0]);
  // Delete the two again, then insert on all channels.
  await press(page, 'Shift+ArrowDown', 'Shift+Delete');
  bytes = await song(page);
  expect([0, 1, 2].map((r) => pairAt(bytes, r, 0)[0])).toEqual([0x80 | 16, 0x80 | 18, 0x80 | 20]);
  await press(page, 'Home', 'Shift+ArrowDown', 'Control+Insert');
  bytes = await song(page);
  expect(bytes.length).toBe(14 + 66 * 8);
  expect([pairAt(bytes, 2, 0)[0], pairAt(bytes, 2, 1)[0]]).toEqual([0x80 | 16, 0x80 | 21]);
});

test('retyping a note keeps the cell\'s flags and resonance; resonance is 00..3F', async ({ page }) => {
  await studio(page);
  await press(page, 'KeyZ', 'ArrowUp', 'ArrowRight', 'ArrowRight', 'Digit1', 'ArrowUp');  // decay on
  await press(page, 'ArrowRight', 'ArrowRight', 'ArrowRight', 'Digit2', 'KeyA');           // resonance 2A
  expect(pairAt(await song(page), 0, 0)).toEqual([0x80 | 0x40 | 16, 0x2a]);
  await press(page, 'ArrowUp', 'Home');
  await page.evaluate(() => (window.zub.cursor = { row: 0, channel: 0, field: 'note' }));
  await press(page, 'KeyX');
  expect(pairAt(await song(page), 0, 0)).toEqual([0x80 | 0x40 | 18, 0x2a]);
  // 4 then 0 would be 40: 3F, and said.
  await page.evaluate(() => (window.zub.cursor = { row: 0, channel: 0, field: 'resonance' }));
  await press(page, 'Digit4', 'Digit0');
  expect(pairAt(await song(page), 0, 0)).toEqual([0x80 | 0x40 | 18, 0x3f]);
  await expect(message(page)).toContainText('3F');
  expect(await page.evaluate(() => window.zub.message)).toContain('resonance is 00..3F');
  // 3 then F is 3F itself: nothing to say, and the message goes.
  await page.evaluate(() => (window.zub.cursor = { row: 0, channel: 0, field: 'resonance' }));
  await press(page, 'Digit3', 'KeyF');
  expect(pairAt(await song(page), 0, 0)).toEqual([0x80 | 0x40 | 18, 0x3f]);
  expect(await page.evaluate(() => window.zub.message)).not.toContain('resonance');
});

test('the keyboard belongs to the grid after a click, and the play keys work from a field', async ({ page }) => {
  await studio(page);
  await page.evaluate(() => ((window as unknown as { marker: number }).marker = 1));
  for (const control of ['#follow', '#normalize', '#stop', '#help-button']) {
    await page.click(control);
    if (control === '#help-button') await page.click('#help button');
    await press(page, 'KeyZ');
  }
  const bytes = await song(page);
  expect([0, 1, 2, 3].map((r) => pairAt(bytes, r, 0)[0])).toEqual([0x80 | 16, 0x80 | 16, 0x80 | 16, 0x80 | 16]);
  // The recent list: a pick, then a note at once.
  await page.selectOption('#recent', '0');
  await press(page, 'KeyX');
  expect(pairAt(await song(page), 0, 0)[0]).toBe(0x80 | 18);
  // Escape in a number field drops the typed value and goes back to the grid.
  await page.fill('#tempo', '99');
  await press(page, 'Escape');
  await expect(page.locator('#tempo')).toHaveValue('120');
  await press(page, 'ArrowDown', 'KeyC');
  expect((await song(page))[0]).toBe(120);
  expect(pairAt(await song(page), 2, 0)[0]).toBe(0x80 | 20);
  // Ctrl+Shift+Enter in a field plays, Alt+. stops, and the page is not
  // reloaded.
  await page.focus('#tempo');
  await press(page, 'Control+Shift+Enter');
  await expect.poll(() => page.evaluate(() => window.zub.playing)).toBe(true);
  await press(page, 'Alt+Period');
  expect(await page.evaluate(() => window.zub.playing)).toBe(false);
  expect(await page.evaluate(() => (window as unknown as { marker: number }).marker)).toBe(1);
});

test('a click into a field gives it the keys; a greeting or a refused setting goes at the next edit', async ({ page }) => {
  await studio(page);
  await expect(message(page)).toContainText('New here?');
  await page.click('#title', { clickCount: 3 });
  await page.keyboard.type('Night drive');
  await press(page, 'Enter');
  await page.click('#tempo', { clickCount: 3 });
  await page.keyboard.type('100');
  await press(page, 'Enter');
  await page.click('#pattern-name', { clickCount: 3 });
  await page.keyboard.type('verse');
  await press(page, 'Enter');
  expect(await page.evaluate(() => window.zub.order())).toEqual(['verse']);
  expect(await page.evaluate(() => window.zub.project())).toContain('title Night drive\n');
  expect((await song(page))[0]).toBe(100);
  // The typing went to the fields, none of it to the grid; the greeting
  // stays until the first edit of the song.
  expect(pairAt(await song(page), 0, 0)).toEqual([0, 0]);
  await page.click('#channels', { clickCount: 3 });
  await page.keyboard.type('0');
  await press(page, 'Enter');
  await expect(message(page)).toHaveText('the channel count is 1..256: "0" is not taken');
  await press(page, 'KeyZ');
  await expect(message(page)).toHaveText('');
  expect(pairAt(await song(page), 0, 0)[0]).toBe(0x80 | 16);
});

test('the settings say what the converter says, refuse what is out of range, and clear it after', async ({ page }) => {
  await studio(page);
  await page.fill('#delay', '30');
  await press(page, 'Enter');
  await expect(page.locator('#delay-samples')).toHaveText(
    'echo wraps: 30 16ths at tempo 120 are 82500 samples, which wrap to 16964 (the longest echo at this tempo is 23 16ths)');
  await page.fill('#delay', '23');
  await press(page, 'Enter');
  await expect(page.locator('#delay-samples')).toHaveText('63250 samples');
  for (const [id, value, text] of [['tempo', '300', 'tempo is 1..255'], ['channels', '0', 'the channel count is 1..256'], ['rows', '70000', 'the pattern\'s row count is 1..65536']] as const) {
    await page.fill(`#${id}`, value);
    await press(page, 'Enter');
    await expect(message(page)).toHaveText(`${text}: "${value}" is not taken`);
    await expect(message(page)).toHaveClass('error');
  }
  expect((await song(page)).slice(0, 2)).toEqual([120, 3]);
  await page.fill('#rows', '32');
  await press(page, 'Enter');
  await expect(message(page)).toHaveText('');
});

test('New, Demo, a dropped file and a recent song are undone with one Ctrl+Z', async ({ page }) => {
  await studio(page);
  await press(page, 'KeyZ');
  const typed = await song(page);
  await page.click('#new');
  await press(page, 'Control+KeyZ');
  expect(await song(page)).toEqual(typed);
  await page.click('#demo');
  await expect(title(page)).toHaveText('demo');
  await press(page, 'Control+KeyZ');
  expect(await song(page)).toEqual(typed);
  await page.evaluate(() => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([Uint8Array.from([100, 0, 0, 0, 0, 0x81, 0])], 'dropped.sc'));
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  });
  await expect(title(page)).toHaveText('dropped');
  await press(page, 'Control+KeyZ');
  expect(await song(page)).toEqual(typed);
  // Each song opened has its entry, also one replaced at once (the recent
  // list is written a moment after an edit); picking a recent song adds no
  // entry of its own.
  await expect.poll(async () => (await page.locator('#recent option').allTextContents()).map((t) => t.replace(/ \(.*$/, '')))
    .toEqual(expect.arrayContaining(['demo', 'dropped', 'untitled']));
  const entries = await page.locator('#recent option').count();
  await page.selectOption('#recent', '1');
  await page.waitForTimeout(2500);
  await expect(page.locator('#recent option')).toHaveCount(entries);
  await press(page, 'Control+KeyZ');
  expect(await song(page)).toEqual(typed);
});

test('slow tempos play without underruns; a song too slow to play says why', async ({ page }) => {
  await studio(page);
  await page.evaluate(() => window.zub.load('40 2 0 0 0 2 60 60\n' + '1 0 33 0 0 0  1 0 40 0 1 9\n'.repeat(4)));
  const result = await page.evaluate(async () => {
    await window.zub.play(0);
    while (window.zub.playing) await new Promise((r) => setTimeout(r, 50));
    return window.zub.underruns;
  });
  expect(result).toBe(0);
  // 256 channels at tempo 1: 330000 samples a row on every channel.
  await page.evaluate(() => {
    const bytes = new Uint8Array(2 + 3 * 256 + 2 * 256);
    bytes[0] = 1;
    bytes[1] = 255;
    window.zub.load(bytes);
  });
  await press(page, 'F5');
  await expect(message(page)).toContainText('this song cannot play live: a row is 330000 samples on each of 256 channels');
  expect(await page.evaluate(() => window.zub.playing)).toBe(false);
});

test('solo: only the soloed channels are heard, and the grid and meters show it', async ({ page }) => {
  await studio(page);
  await page.evaluate(() => window.zub.load('255 3 1 100 100 2 50 200 0 0 0\n' + '1 0 33 0 0 0   1 0 40 0 1 5   1 0 20 0 0 9\n'.repeat(30)));
  await press(page, 'Tab', 'F10');
  await expect(page.locator('#solo')).toHaveClass('on');
  const heard = await page.evaluate(async () => {
    window.zub.tap();
    await window.zub.play(0);
    while (window.zub.playing) await new Promise((r) => setTimeout(r, 20));
    const played = window.zub.tap().flatMap((row) => Array.from(row));
    const player = window.zub.open(window.zub.song());
    player.mute(0, true);
    player.mute(2, true);
    const expected: number[] = [];
    for (let row = player.nextRow(); row; row = player.nextRow()) expected.push(...row);
    return { played, expected };
  });
  expect(heard.played).toEqual(heard.expected);
  // Soloed again: everything is heard.
  await press(page, 'F10');
  await expect(page.locator('#solo')).not.toHaveClass('on');
});
