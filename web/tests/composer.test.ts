// What composers asked for first: jam mode, the on-screen keyboard, mute
// and solo in sight, the zoom kept, a title for the song's files, notes in
// tune or not, a normalized export, and the scripting API's cursor,
// selection and message.

import { expect, test } from '@playwright/test';
import { readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { native } from './fixtures.ts';
import { message, pairAt, press, screens, song, studio } from './page-helpers.ts';

test('jam mode: note keys only play; Space goes back to editing', async ({ page }) => {
  await studio(page);
  await press(page, 'Space', 'KeyZ', 'KeyX');
  expect(pairAt(await song(page), 0, 0)).toEqual([0, 0]);
  await expect(page.locator('#edit-mode')).toHaveText('○ Jam');
  await expect(page.locator('#status-line')).toContainText('jam mode');
  await press(page, 'Space', 'KeyZ');
  expect(pairAt(await song(page), 0, 0)).toEqual([0x80 | 16, 0]);
});

test('the on-screen keyboard enters notes at the cursor', async ({ page }) => {
  await page.setViewportSize({ width: 390, height: 740 });
  await studio(page);
  await page.click('#menu-button');
  await page.click('#keyboard');
  await expect(page.locator('#piano button')).toHaveCount(24);
  await page.locator('#piano button', { hasText: 'C-3' }).click();
  await page.locator('#piano button', { hasText: 'E-4' }).click();
  const bytes = await song(page);
  expect([pairAt(bytes, 0, 0), pairAt(bytes, 1, 0)]).toEqual([[0x80 | 16, 0], [0x80 | 32, 0]]);
  await page.screenshot({ path: join(screens, 'phone-keyboard.png') });
});

test('muted and soloed channels are labelled in the grid\'s headings and the buttons', async ({ page }) => {
  await studio(page);
  await page.evaluate(() => window.zub.load('138 3 2 140 90 0 0 0 255 255 255\n' + '1 0 33 0 0 0  1 0 37 0 0 0  1 0 40 0 0 0\n'.repeat(16)));
  await press(page, 'F9', 'Tab', 'Tab', 'F10');
  await expect(page.locator('#solo')).toHaveClass('on');
  await press(page, 'Shift+Tab', 'Shift+Tab');
  await expect(page.locator('#mute')).toHaveClass('on');
  await page.screenshot({ path: join(screens, 'mute-solo.png') });
  // The heading's tooltip reads the echo out.
  const grid = (await page.locator('#grid').boundingBox())!;
  await page.mouse.move(grid.x + 48 + 10, grid.y + 10);
  await expect(page.locator('#grid')).toHaveAttribute('title', 'channel 1: echo delay 2 16ths, feedback 140, mix 90');
});

test('the zoom is kept for the next visit', async ({ page }) => {
  await studio(page);
  const width = () => page.evaluate(() => (document.querySelector('.grid-spacer') as HTMLElement).style.width);
  expect(await width()).toBe(`${48 + 4 * 96}px`);
  await press(page, 'Alt+Equal', 'Alt+Equal');
  await expect(message(page)).toHaveText('grid at 125 %');
  await page.reload();
  await page.evaluate(() => window.zub.ready);
  await expect.poll(width).toBe(`${60 + 4 * 120}px`);
  await press(page, 'Alt+Minus', 'Alt+Minus');
  await expect.poll(width).toBe(`${48 + 4 * 96}px`);
});

test('the title names the files, the tab and the recent entry, and is undone like an edit', async ({ page }) => {
  await studio(page);
  await press(page, 'KeyZ');
  await page.fill('#title', 'Night drive');
  await press(page, 'Enter');
  await expect(page).toHaveTitle('Night drive · zub studio');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-sc')]);
  expect(download.suggestedFilename()).toBe('Night drive.sc');
  await expect(page.locator('#recent option').nth(1)).toContainText('Night drive');
  await press(page, 'Control+KeyZ');
  await expect(page.locator('#title')).toHaveValue('untitled');
});

test('the status says what the cursor\'s note plays, and how far off its name', async ({ page }) => {
  await studio(page);
  await press(page, 'BracketRight', 'BracketRight', 'BracketRight', 'KeyN', 'ArrowUp');
  await expect(page.locator('#tuning')).toHaveText('A-6 plays 2000.00 Hz, +221 cents from equal temperament');
  await page.evaluate(() => window.zub.load('120 1 0 0 0\n1 0 13 0 0 0\n'));
  await expect(page.locator('#tuning')).toHaveText('A-2 plays 110.00 Hz, +0 cents from equal temperament');
});

test('a normalized .wav export is zub_render --normalize\'s', async ({ page }) => {
  await studio(page);
  await page.click('#demo');
  await expect(message(page)).toContainText('demo');
  await page.check('#normalize');
  const [download] = await Promise.all([page.waitForEvent('download'), press(page, 'Control+KeyE')]);
  const path = join(tmpdir(), `zub-${Date.now()}-normalized.wav`);
  await download.saveAs(path);
  const wav = new Uint8Array(readFileSync(path));
  const samples = native('zub_render', Uint8Array.from(await song(page)), ['--normalize', 'IN', '-']).stdout;
  expect(Buffer.from(wav.subarray(44))).toEqual(samples);
});

test('window.zub.select, cursor and message', async ({ page }) => {
  await studio(page);
  await press(page, 'KeyZ', 'KeyX', 'KeyC');
  await page.evaluate(() => window.zub.select(2, 0, 0, 0));
  expect(await page.evaluate(() => window.zub.cursor)).toEqual({ position: 0, row: 0, channel: 0, field: 'note' });
  await press(page, 'Control+KeyC');
  expect(await page.evaluate(() => window.zub.message)).toBe('copied 3 × 1 cells');
  await page.evaluate(() => (window.zub.cursor = { row: 4, channel: 2, field: 'decay' }));
  await press(page, 'Control+KeyV');
  const bytes = await song(page);
  expect([4, 5, 6].map((r) => pairAt(bytes, r, 2)[0])).toEqual([0x80 | 16, 0x80 | 18, 0x80 | 20]);
  expect(await page.evaluate(() => window.zub.cursor)).toEqual({ position: 0, row: 4, channel: 2, field: 'decay' });
});

test('the demo playing, with its output and levels (the README\'s picture)', async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 720 });
  await studio(page);
  await page.click('#demo');
  await expect(message(page)).toContainText('demo');
  await page.evaluate(() => (window.zub.cursor = { row: 4, channel: 1, field: 'note' }));
  await page.evaluate(async () => {
    await window.zub.play(0);
    while (window.zub.row < 24) await new Promise((r) => setTimeout(r, 20));
  });
  await page.screenshot({ path: join(screens, 'demo-playing.png') });
  await page.evaluate(() => window.zub.stop());
});

test('a link too long for a chat message says so and offers the song file, which keeps everything', async ({ page }) => {
  await studio(page);
  // 3000 bytes of noise: no deflating makes that short.
  await page.evaluate(() => {
    let x = 7;
    const bytes = Uint8Array.from({ length: 2 + 3 * 4 + 2 * 4 * 374 }, (_, i) => (i === 0 ? 120 : i === 1 ? 3 : (x = (x * 1103515245 + 12345) >>> 0) >>> 24));
    window.zub.load(bytes);
  });
  await page.click('#copy-link');
  await expect(message(page)).toContainText('are too long for most chat messages, so save the song file (.zubsong), which keeps everything, and send it instead');
  await expect(page).toHaveURL(/#song=/);
});
