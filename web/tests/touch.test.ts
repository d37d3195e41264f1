// The studio on a phone (390 × 844, a touch screen): every edit of the grid
// by touch alone, a chord held and ended and played without a sideways
// swipe, the piano's swipe, the targets' size, the folded toolbar, and the
// grid's room in landscape and at 400 % zoom.

import { type Browser, type Page, expect, test } from '@playwright/test';

import { smallTargets } from './access-helpers.ts';
import { studio } from './page-helpers.ts';

async function phone(browser: Browser, width = 390, height = 844): Promise<Page> {
  const context = await browser.newContext({ viewport: { width, height }, hasTouch: true, isMobile: true });
  const page = await context.newPage();
  await studio(page);
  return page;
}

// The grid's own geometry: 48 px of row numbers, 96 px a channel, 18 px a
// row under a 34 px heading.
async function tapCell(page: Page, row: number, channel: number): Promise<void> {
  await page.locator('#grid').scrollIntoViewIfNeeded();
  const box = (await page.locator('#grid').boundingBox())!;
  const scroll = await page.evaluate(() => [document.getElementById('grid')!.scrollLeft, document.getElementById('grid')!.scrollTop]);
  await page.touchscreen.tap(box.x + 48 + channel * 96 + 20 - scroll[0]!, box.y + 34 + row * 18 + 9 - scroll[1]!);
}

const tap = (page: Page, label: string) => page.locator('#touch-pad button', { hasText: new RegExp(`^${label.replace(/[+]/g, '\\+')}$`) }).tap();
const key = (page: Page, note: string) => page.locator('#piano button', { hasText: new RegExp(`^${note}$`) }).tap();
// The song file's row of the first pattern, as its text has it.
const row = async (page: Page, r: number) => (await page.evaluate(() => window.zub.project())).split('\n').filter((l) => /^(\.\.\.|[A-G-][-#]|---)/.test(l))[r];
const H = '... .... ..';

// A drag by touch events alone, through the browser's own touch input.
async function swipe(page: Page, from: { x: number; y: number }, to: { x: number; y: number }, holdFirst = 0): Promise<void> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [from] });
  if (holdFirst) await page.waitForTimeout(holdFirst);
  for (let i = 1; i <= 8; ++i)
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [{ x: from.x + ((to.x - from.x) * i) / 8, y: from.y + ((to.y - from.y) * i) / 8 }] });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await cdp.detach();
}

test('a three-note chord held for 8 rows, ended with rests and played, by touch alone', async ({ browser }) => {
  const page = await phone(browser);
  await expect(page.locator('#touch')).toBeVisible();
  for (const [channel, note] of [[0, 'C-3'], [1, 'E-3'], [2, 'G-3']] as const) {
    await tapCell(page, 0, channel);
    await key(page, note);
  }
  for (const channel of [0, 1, 2]) {
    await tapCell(page, 8, channel);
    await tap(page, 'Rest');
  }
  // The touch keys leave the keyboard's focus on the grid (a tablet's
  // keyboard types on there).
  await expect(page.locator('#grid')).toBeFocused();
  expect(await row(page, 0)).toBe(`C-3 R... 00  E-3 R... 00  G-3 R... 00  ${H}`);
  for (let r = 1; r < 8; ++r) expect(await row(page, r)).toBe(`${H}  ${H}  ${H}  ${H}`);
  expect(await row(page, 8)).toBe(`--- .... 00  --- .... 00  --- .... 00  ${H}`);
  // Play is on screen however far the page is scrolled.
  await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
  await expect(page.locator('#play')).toBeInViewport();
  await expect(page.locator('#stop')).toBeInViewport();
  await expect(page.locator('#edit-mode')).toBeInViewport();
  await page.locator('#play').tap();
  await expect.poll(() => page.evaluate(() => window.zub.rowsHeard)).toBeGreaterThan(2);
  await page.locator('#stop').tap();
  expect(await page.evaluate(() => window.zub.playing)).toBe(false);
  // Nothing scrolled sideways.
  expect(await page.evaluate(() => [window.scrollX, document.getElementById('grid')!.scrollLeft])).toEqual([0, 0]);
  await page.context().close();
});

test('every edit of the grid by the touch pad', async ({ browser }) => {
  const page = await phone(browser);
  await tapCell(page, 0, 0);
  await key(page, 'C-3');
  await tapCell(page, 0, 0);
  // [pad buttons, the first row afterwards (channels 1 and 2)]
  const edits: [string[], string][] = [
    [['R'], `C-3 .... 00  ${H}`],
    [['D'], `C-3 .D.. 00  ${H}`],
    [['G'], `C-3 .DG. 00  ${H}`],
    [['I'], `C-3 .DGI 00  ${H}`],
    [['Res+', 'Res+', 'Res+'], `C-3 .DGI 03  ${H}`],
    [['Res−'], `C-3 .DGI 02  ${H}`],
    [['Tr+', 'Tr+'], `D-3 .DGI 02  ${H}`],
    [['Tr−'], `C#3 .DGI 02  ${H}`],
    [['Hold'], `${H}  ${H}`],
    [['Undo'], `C#3 .DGI 02  ${H}`],
    [['Redo'], `${H}  ${H}`],
    [['Undo', 'Clear'], `--- .... 00  ${H}`],
    [['Undo', 'Select', '→', 'Select', 'Copy', '↓', '←', 'Paste'], `C#3 .DGI 02  ${H}`],
  ];
  // Each group from the first cell (a flag, like a typed note, moves the
  // cursor on by the edit step).
  for (const [buttons, first] of edits) {
    await tapCell(page, 0, 0);
    for (const b of buttons) await tap(page, b);
    expect((await row(page, 0))!.slice(0, 24), buttons.join(' ')).toBe(first);
  }
  // A screen reader hears the select mode go on and off.
  await tap(page, 'Select');
  await expect(page.locator('#announcer')).toHaveText('select mode on');
  await tap(page, 'Select');
  await expect(page.locator('#announcer')).toHaveText('select mode off');
  // The paste went to the row below, both channels.
  const two = async (r: number) => (await row(page, r))!.slice(0, 24);
  expect(await two(1)).toBe(`C#3 .DGI 02  ${H}`);
  // Rows: insert one above the cursor (row 1), and delete it again.
  await tap(page, 'Ins');
  expect(await two(1)).toBe(`${H}  ${H}`);
  expect(await two(2)).toBe(`C#3 .DGI 02  ${H}`);
  await tap(page, 'Del');
  expect(await two(1)).toBe(`C#3 .DGI 02  ${H}`);
  // The octave of the piano.
  await tap(page, 'Oct+');
  await expect(page.locator('#piano button').first()).toHaveText('C-4');
  await tap(page, 'Oct−');
  await expect(page.locator('#piano button').first()).toHaveText('C-3');
  // A long press on a cell starts a selection, a drag extends it; then
  // Clear clears it.
  const box = (await page.locator('#grid').boundingBox())!;
  await swipe(page, { x: box.x + 68, y: box.y + 34 + 9 }, { x: box.x + 48 + 96 + 20, y: box.y + 34 + 18 + 9 }, 700);
  expect(await page.evaluate(() => window.zub.selection)).toEqual({ row: 0, channel: 0, rows: 2, channels: 2 });
  await tap(page, 'Clear');
  expect(await two(0)).toBe('--- .... 00  --- .... 00');
  expect(await two(1)).toBe('--- .... 00  --- .... 00');
  await page.context().close();
});

test('the piano: a tap enters a note, a sideways swipe scrolls it; every key a whole target', async ({ browser }) => {
  const page = await phone(browser);
  const piano = page.locator('#piano');
  const before = await page.evaluate(() => window.zub.project());
  const box = (await piano.boundingBox())!;
  await swipe(page, { x: box.x + 300, y: box.y + 20 }, { x: box.x + 40, y: box.y + 20 });
  expect(await piano.evaluate((p) => p.scrollLeft)).toBeGreaterThan(100);
  expect(await page.evaluate(() => window.zub.project())).toBe(before);
  // The keys beyond the first view are reachable, black keys included.
  const widths = await page.locator('#piano button').evaluateAll((keys) => keys.map((k) => k.getBoundingClientRect().width));
  expect(widths.length).toBe(24);
  expect(Math.min(...widths)).toBeGreaterThanOrEqual(24);
  await key(page, 'A#4');
  expect((await row(page, 0))!.startsWith('A#4')).toBe(true);
  // A click with no pointer at all (a screen reader's, a switch's).
  await page.evaluate(() => (document.querySelector('#piano button') as HTMLButtonElement).click());
  expect((await row(page, 1))!.startsWith('C-3')).toBe(true);
  // With the cursor on a flag field, a key still enters its note, and the
  // cursor goes on from the note field.
  await tap(page, '→');
  await key(page, 'D-3');
  expect(await row(page, 2)).toBe(`D-3 R... 00  ${H}  ${H}  ${H}`);
  expect(await page.evaluate(() => window.zub.cursor)).toEqual({ position: 0, row: 3, channel: 0, field: 'note' });
  await page.context().close();
});

test('on a phone every control is 24 px or more, the toolbar folds into a menu and the instruments are there', async ({ browser }) => {
  const page = await phone(browser);
  const small = await smallTargets(page);
  console.log(`targets under 24 px on a 390 px touch screen: ${small.small.length} of ${small.all}`);
  expect(small.small).toEqual([]);
  expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(390);
  await expect(page.locator('#save-song')).toBeHidden();
  await page.locator('#menu-button').tap();
  await expect(page.locator('#menu-button')).toHaveAttribute('aria-expanded', 'true');
  await expect(page.locator('#save-song')).toBeVisible();
  const open = await smallTargets(page);
  expect(open.small).toEqual([]);
  await page.locator('#instruments').scrollIntoViewIfNeeded();
  await expect(page.locator('#instruments')).toBeVisible();
  await page.locator('#demo').tap();
  await expect(page.locator('#save-song')).toBeHidden();
  await page.context().close();
});

test('the grid keeps room: 8 rows or more in sight at 320 × 256 (400 %) and in landscape, and the page scrolls', async ({ browser }) => {
  // [width, height, whether the rows are in sight at once, unscrolled]
  for (const [width, height, atOnce] of [[320, 256, false], [844, 390, true], [667, 375, true], [640, 400, true]] as const) {
    const page = await phone(browser, width, height);
    // The rows in sight once the grid is scrolled into view (on a phone in
    // landscape, at once): below its heading and the toolbar, above the touch
    // keys and the screen's edge.
    await page.locator('#grid').scrollIntoViewIfNeeded();
    const rows = await page.evaluate(() => {
      const grid = document.getElementById('grid')!.getBoundingClientRect();
      const touch = document.getElementById('touch')!.getBoundingClientRect();
      const toolbar = document.querySelector('.toolbar')!.getBoundingClientRect();
      const bottom = Math.min(grid.bottom, touch.top > grid.top ? touch.top : innerHeight, innerHeight);
      return (bottom - Math.max(grid.top, toolbar.bottom) - 34) / 18;
    });
    expect(rows, `${width} × ${height}`).toBeGreaterThanOrEqual(8);
    if (atOnce) expect(await page.evaluate(() => window.scrollY), `${width} × ${height}`).toBe(0);
    const [scrollHeight, scrollWidth] = await page.evaluate(() => [document.documentElement.scrollHeight, document.documentElement.scrollWidth]);
    expect(scrollWidth, `${width} × ${height}`).toBeLessThanOrEqual(width);
    if (width === 320) expect(scrollHeight).toBeGreaterThan(height);
    await page.context().close();
  }
});

test('at 400 % (320 × 256) the page scrolls with the cursor as the keys move it, so that what is typed is in sight', async ({ browser }) => {
  const context = await browser.newContext({ viewport: { width: 320, height: 256 } });
  const page = await context.newPage();
  await studio(page);
  // The cursor's row in the window: [top, bottom] (18 px rows under a
  // 34 px heading).
  const cursorRow = () => page.evaluate(() => {
    const grid = document.getElementById('grid')!, box = grid.getBoundingClientRect();
    const top = box.top + 34 + window.zub.cursor.row * 18 - grid.scrollTop;
    return [top, top + 18];
  });
  for (const keys of [['KeyZ'], Array(12).fill('ArrowDown'), ['Control+End'], ['Control+Home']]) {
    for (const k of keys) await page.keyboard.press(k);
    await expect.poll(async () => {
      const [top, bottom] = await cursorRow();
      return top! >= 0 && bottom! <= 256;
    }, keys[0]).toBe(true);
  }
  await context.close();
});
