// What a composer met writing an 8-bar song (order A A2 B A, a held chord,
// a bass, a melody), each driven as a person meets it: the Rows field that
// resized the wrong pattern, Home and End across patterns, selections by
// the tracker's keys, two tabs over one kept song, messages that went
// stale or never came, the cursor out of view, notes that went without a
// word, a full storage, links of another song with the same sound, and
// songs too large for the page.

import { expect, test, type Page } from '@playwright/test';
import { deflateRawSync } from 'node:zlib';

import { loadEngine } from '../src/engine.ts';
import { wasmBytes } from './fixtures.ts';
import { message, press, studio } from './page-helpers.ts';

const H = '... .... ..';
const note = (name: string) => `${name} R... 00`;

// A song file of three channels from patterns of rows (a row: the cells
// of channel 1, 2 and 3, holds where left out).
function songFile(patterns: Record<string, string[][]>, order: string[], header = ''): string {
  let t = `zubsong 1\ntitle story\n${header}tempo 120\nchannels 3\n`;
  for (const [name, rows] of Object.entries(patterns)) {
    t += `pattern ${name} ${rows.length}\n`;
    for (const r of rows) t += [0, 1, 2].map((c) => r[c] ?? H).join('  ') + '\n';
  }
  return `${t}order ${order.join(' ')}\n`;
}
const holds = (n: number) => Array.from({ length: n }, () => [] as string[]);
const withNotes = (n: number, at: Record<number, string>) => holds(n).map((r, i) => (at[i] ? [note(at[i]!)] : r));

// The story's song: A and A2 of 16 rows, B of 32 with notes in both halves.
const story = songFile({ A: withNotes(16, { 0: 'C-3', 12: 'E-3' }), A2: holds(16), B: withNotes(32, { 4: 'F-3', 16: 'G-3', 28: 'A-3' }) }, ['A', 'A2', 'B', 'A']);

const open = (page: Page, text: string) => page.evaluate((t) => window.zub.loadProject(t), text);
const cursor = (page: Page) => page.evaluate(() => window.zub.cursor);
const setCursor = (page: Page, position: number, row: number, channel = 0) =>
  page.evaluate(([p, r, c]) => (window.zub.cursor = { position: p!, row: r!, channel: c!, field: 'note' }), [position, row, channel]);
const patternRows = (page: Page) => page.evaluate(() => {
  const text = window.zub.project();
  return Object.fromEntries([...text.matchAll(/^pattern (\S+) (\d+)$/gm)].map((m) => [m[1], Number(m[2])]));
});

test('the Rows field changes the cursor\'s pattern only, by Enter, Tab or leaving the field, and says what it cut', async ({ page }) => {
  await studio(page);
  for (const how of ['Enter', 'Tab', 'a click elsewhere']) {
    await open(page, story);
    // The cursor on the last position (A again), row 5.
    await setCursor(page, 3, 5);
    await page.fill('#rows', '32');
    if (how === 'a click elsewhere') await page.click('#song-name');
    else await press(page, how);
    expect(await patternRows(page), how).toEqual({ A: 32, A2: 16, B: 32 });
    expect(await cursor(page), how).toEqual({ position: 3, row: 5, channel: 0, field: 'note' });
  }
  // A note entered from the on-screen keyboard while the field has the
  // keys moves the cursor on into A2: the value goes to A all the same.
  await open(page, story);
  await setCursor(page, 0, 15);
  await page.click('#keyboard');
  await page.fill('#rows', '24');
  await page.locator('#piano button', { hasText: 'C-3' }).click();
  expect((await cursor(page)).position).toBe(1);
  await press(page, 'Enter');
  expect(await patternRows(page)).toEqual({ A: 24, A2: 16, B: 32 });
  await page.click('#keyboard');
  // Shrinking B past its notes says how many went, and Ctrl+Z brings them back.
  await open(page, story);
  await setCursor(page, 2, 3);
  await page.fill('#rows', '16');
  await press(page, 'Enter');
  await expect(message(page)).toHaveText('pattern B is 16 rows now: 2 notes past its end were cut (Ctrl+Z brings them back)');
  expect(await patternRows(page)).toEqual({ A: 16, A2: 16, B: 16 });
  await press(page, 'Control+KeyZ');
  expect(await page.evaluate(() => window.zub.project())).toBe(await page.evaluate((t) => {
    window.zub.loadProject(t);
    return window.zub.project();
  }, story));
});

test('Home and End go to the ends of the pattern, Ctrl+Home and Ctrl+End to the song\'s', async ({ page }) => {
  await studio(page);
  await open(page, story);
  const table: [number, number, string, { position: number; row: number }][] = [
    [2, 10, 'Home', { position: 2, row: 0 }],
    [2, 10, 'End', { position: 2, row: 31 }],
    [1, 3, 'End', { position: 1, row: 15 }],
    [2, 10, 'Control+Home', { position: 0, row: 0 }],
    [2, 10, 'Control+End', { position: 3, row: 15 }],
  ];
  for (const [position, row, key, to] of table) {
    await setCursor(page, position, row, 1);
    await press(page, key);
    expect(await cursor(page), `${key} from ${position}:${row}`).toEqual({ ...to, channel: 1, field: 'note' });
  }
});

test('Shift with Home, End, PageUp and PageDown selects within the pattern; Alt+C its column, Ctrl+A all of it; Tab wraps', async ({ page }) => {
  await studio(page);
  await open(page, story);
  // Each case: where the cursor starts, the keys, then Ctrl+C says the block copied.
  const table: [number, number, string[], string][] = [
    [2, 0, ['Shift+PageDown', 'Shift+PageDown', 'Shift+PageDown'], 'copied 32 × 1 cells'],   // stops at B's end
    [2, 20, ['Shift+Home'], 'copied 21 × 1 cells'],
    [2, 20, ['Shift+End'], 'copied 12 × 1 cells'],
    [2, 20, ['Shift+PageUp', 'Shift+PageUp'], 'copied 21 × 1 cells'],                      // stops at B's start
    [1, 15, ['Shift+ArrowDown'], 'copied 1 × 1 cells'],                                   // not into B
    [2, 7, ['Alt+KeyC'], 'copied 32 × 1 cells'],
    [2, 7, ['Control+KeyA'], 'copied 32 × 3 cells'],
  ];
  for (const [position, row, keys, copied] of table) {
    await setCursor(page, position, row, 1);
    await press(page, ...keys, 'Control+KeyC');
    await expect(message(page), keys.join(' ')).toHaveText(copied);
  }
  // Alt+C leaves the cursor at the column's top: a paste there puts it back.
  await setCursor(page, 2, 7, 0);
  await press(page, 'Alt+KeyC');
  expect(await cursor(page)).toEqual({ position: 2, row: 0, channel: 0, field: 'note' });
  await setCursor(page, 0, 0, 2);
  await press(page, 'Tab');
  expect((await cursor(page)).channel).toBe(0);
  await press(page, 'Shift+Tab');
  expect((await cursor(page)).channel).toBe(2);
});

test('each tab keeps its own song; a new tab takes the latest; Recent tells same-named songs apart', async ({ page, context }) => {
  await studio(page);
  await press(page, 'KeyZ', 'KeyX');
  await page.waitForFunction(() => localStorage.getItem('zub.project')?.includes('D-3'));
  const first = await page.evaluate(() => window.zub.project());
  // A new tab opens the song kept last, and goes its own way.
  const second = await context.newPage();
  await studio(second);
  expect(await second.evaluate(() => window.zub.project())).toBe(first);
  await press(second, 'ArrowDown', 'ArrowDown', 'KeyC', 'KeyV', 'KeyB');
  await second.waitForFunction(() => localStorage.getItem('zub.project')?.includes('G-3'));
  const secondSong = await second.evaluate(() => window.zub.project());
  // The first tab reloaded has its own song, and its edit leaves the
  // second's kept song as it was.
  await page.reload();
  await page.evaluate(() => window.zub.ready);
  expect(await page.evaluate(() => window.zub.project())).toBe(first);
  await press(page, 'ArrowDown', 'ArrowDown', 'KeyN');
  await page.waitForFunction(() => localStorage.getItem('zub.project')?.includes('A-3'));
  await second.reload();
  await second.evaluate(() => window.zub.ready);
  expect(await second.evaluate(() => window.zub.project())).toBe(secondSong);
  // A third tab takes the latest (the first tab's last edit); opened
  // without an edit it adds no recent entry.
  await page.waitForFunction(() => localStorage.getItem('zub.recent')?.includes('A-3'));
  const entries = await page.evaluate(() => JSON.parse(localStorage.getItem('zub.recent')!).length);
  const third = await context.newPage();
  await studio(third);
  expect(await third.evaluate(() => window.zub.project())).toContain('A-3');
  await third.waitForTimeout(1500);
  expect(await page.evaluate(() => JSON.parse(localStorage.getItem('zub.recent')!).length)).toBe(entries);
  // Both untitled songs are in Recent, told apart by time and size.
  await page.reload();
  await page.evaluate(() => window.zub.ready);
  const labels = (await page.locator('#recent option').allTextContents()).slice(1);
  const untitled = labels.filter((l) => l.startsWith('untitled ('));
  expect(untitled.length).toBeGreaterThanOrEqual(2);
  for (const l of untitled) expect(l).toMatch(/^untitled \(.+, 64 rows, [35] notes\)$/);
  expect(new Set(untitled).size).toBe(untitled.length);
});

test('messages lapse when they no longer apply, and refused input says why', async ({ page }) => {
  await studio(page);
  await press(page, 'Control+KeyV');
  await expect(message(page)).toHaveText('nothing is copied yet: Ctrl+C copies the block');
  await press(page, 'KeyZ', 'ArrowUp', 'Control+KeyC');
  await expect(message(page)).toHaveText('copied 1 × 1 cells');
  await press(page, 'Tab', 'Control+KeyV');
  await expect(message(page)).toHaveText('');
  await press(page, 'Control+KeyX');
  await expect(message(page)).toHaveText('cut 1 × 1 cells');
  // An open, then its undo: the message about it goes with it.
  await page.evaluate(() => {
    const transfer = new DataTransfer();
    transfer.items.add(new File(['zubsong 1\ntempo 120\nchannels 1\npattern A 1\nC-3 R... 00\norder A\n'], 'harbour.zubsong'));
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  });
  await expect(message(page)).toHaveText('opened harbour.zubsong');
  await press(page, 'Control+KeyZ');
  await expect(message(page)).toHaveText('');
  // A note key past B-6, and below A-1.
  await press(page, 'BracketRight', 'BracketRight', 'BracketRight', 'KeyI');
  await expect(message(page)).toHaveText('B-6 is the highest note');
  for (let i = 0; i < 5; ++i) await press(page, 'BracketLeft');
  await press(page, 'KeyZ');
  await expect(message(page)).toHaveText('A-1 is the lowest note');
  // An empty pattern name and an empty title.
  await page.fill('#pattern-name', '');
  await press(page, 'Enter');
  await expect(message(page)).toHaveText('the pattern keeps its name A: a pattern\'s name cannot be empty');
  await expect(page.locator('#pattern-name')).toHaveValue('A');
  await page.fill('#title', '  ');
  await press(page, 'Enter');
  await expect(message(page)).toHaveText('a song\'s title cannot be empty: it stays "untitled"');
  await expect(page.locator('#title')).toHaveValue('untitled');
});

test('lowering the channel count says how many notes go, and Ctrl+Z brings them back', async ({ page }) => {
  await studio(page);
  await open(page, songFile({ A: [[note('C-3'), note('C-4'), note('D-4')], ...holds(15)] }, ['A']));
  const before = await page.evaluate(() => window.zub.project());
  const table: [string, string][] = [
    ['1', '1 channel now: 2 notes of channels 2 to 3 are gone (Ctrl+Z brings them back)'],
    ['undo', ''],
    ['2', '2 channels now: 1 note of channel 3 is gone (Ctrl+Z brings them back)'],
    ['1', '1 channel now: 1 note of channel 2 is gone (Ctrl+Z brings them back)'],
    ['4', ''],
  ];
  for (const [count, said] of table) {
    if (count === 'undo') {
      await press(page, 'Control+KeyZ');
      expect(await page.evaluate(() => window.zub.project())).toBe(before);
    } else {
      await page.fill('#channels', count);
      await press(page, 'Enter');
    }
    await expect(message(page), count).toHaveText(said);
  }
});

test('the meters fall to silence on Stop', async ({ page }) => {
  await studio(page);
  await page.evaluate(() => window.zub.load('138 1 0 0 0\n' + '1 0 33 0 1 63\n'.repeat(64)));
  const lit = () => page.evaluate(() => {
    // Pixels of the level bars' colours (blue, or red where loud).
    const canvas = document.getElementById('meters') as HTMLCanvasElement;
    const data = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data;
    let count = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i + 2]! > 200 || data[i]! > 200) count += 1;
    return count;
  });
  await page.evaluate(async () => {
    await window.zub.play(0);
    while (window.zub.row < 4) await new Promise((r) => setTimeout(r, 20));
  });
  await expect.poll(lit).toBeGreaterThan(0);
  await press(page, 'F8');
  await expect.poll(lit).toBe(0);
});

test('the cursor stays in view after a move, a zoom, Then… and Ctrl+PageDown', async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 720 });
  await studio(page);
  await open(page, songFile({ A: holds(64), B: holds(64) }, ['A', 'A', 'B', 'A', 'B']));
  const visible = () => page.evaluate(() => {
    const grid = document.getElementById('grid')!;
    const c = window.zub.cursor;
    // The grid's own geometry at its zoom: 18 px a row under a 34 px heading.
    const zoom = Number((document.querySelector('.grid-spacer') as HTMLElement).style.width.replace('px', '')) / (48 + 3 * 96);
    const rowHeight = Math.round(18 * zoom), head = Math.round(34 * zoom);
    const rows = c.position * 64 + c.row;  // every pattern has 64 rows
    const y = head + rows * rowHeight - grid.scrollTop;
    return y >= head && y + rowHeight <= grid.clientHeight;
  });
  await setCursor(page, 3, 40);
  await expect.poll(visible).toBe(true);
  for (const keys of [['Control+PageDown'], ['Control+PageUp', 'Control+PageUp'], ['Control+Equal', 'Control+Equal', 'Control+Equal'], ['Control+End']]) {
    await press(page, ...keys);
    await expect.poll(visible, keys.join(' ')).toBe(true);
  }
  // Then… plays a pattern once more after the cursor's position and goes there.
  await press(page, 'Control+Home');
  await page.selectOption('#again-pattern', '1');
  expect((await cursor(page)).position).toBe(1);
  await expect.poll(visible).toBe(true);
});

test('with the storage full to the last byte, a reload says the latest edits were not kept and when it last kept the song', async ({ page }) => {
  await studio(page);
  await press(page, 'KeyZ');
  await page.waitForFunction(() => localStorage.getItem('zub.project')?.includes('C-3 R'));
  const keptAt = await page.evaluate(() => Number(sessionStorage.getItem('zub.kept')));
  await page.evaluate(() => {
    (window as unknown as { full: boolean }).full = true;
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function (key: string, value: string) {
      if ((window as unknown as { full: boolean }).full) throw new DOMException('full', 'QuotaExceededError');
      setItem.call(this, key, value);
    };
  });
  await press(page, 'KeyX');
  await expect(page.locator('#storage-note')).toBeVisible();
  await page.reload();
  await page.evaluate(() => window.zub.ready);
  await expect(message(page)).toHaveText(
    `your song "untitled" is back as this browser last kept it at ${await page.evaluate((t) => new Date(t).toLocaleString(), keptAt)}: the edits after that could not be kept`);
  await expect(message(page)).toHaveClass('error');
  // Once the browser keeps it again, the next reload has it all.
  await press(page, 'ArrowDown', 'KeyC');
  await page.waitForFunction(() => sessionStorage.getItem('zub.project')?.includes('E-3'));
  await page.reload();
  await page.evaluate(() => window.zub.ready);
  await expect(message(page)).toHaveText('your song "untitled" is back');
});

test('a link of another song with the same sound opens it, as one undo step', async ({ page }) => {
  const engine = await loadEngine(wasmBytes());
  await studio(page);
  await press(page, 'KeyZ');
  const open = await page.evaluate(() => window.zub.project());
  // The same notes under another title, or with a pattern that no position plays.
  for (const other of [open.replace('title untitled', 'title harbour'), `${open}pattern spare 1\n${H}  ${H}  ${H}  ${H}\n`]) {
    const hash = `#song=${deflateRawSync(Buffer.from(other)).toString('base64url')}`;
    await page.evaluate((h) => (location.hash = h), hash);
    await expect(message(page)).toHaveText('loaded the song from the link');
    expect(await page.evaluate(() => window.zub.project())).toBe(engine.writeSong(engine.readSong(other)));
    await press(page, 'Control+KeyZ');
    expect(await page.evaluate(() => window.zub.project())).toBe(open);
  }
  // The open song's own link changes nothing.
  const same = `#song=${deflateRawSync(Buffer.from(open)).toString('base64url')}`;
  await page.evaluate((h) => (location.hash = h), same);
  await expect(message(page)).toHaveText('"untitled" is open, as the link has it');
  expect(await page.evaluate(() => window.zub.project())).toBe(open);
});

test('a song too large for the page is refused with a message before it is opened, and the song stays', async ({ page }) => {
  await studio(page);
  await press(page, 'KeyZ');
  const kept = await page.evaluate(() => window.zub.project());
  // The largest order the page takes opens; one position more is refused,
  // as is a 42 KB link of fifteen million positions.
  const orderOf = (positions: number) => {
    const lines = Array.from({ length: Math.floor(positions / 10_000) }, () => `order ${'A '.repeat(10_000)}\n`);
    return `zubsong 1\ntempo 120\nchannels 1\npattern A 1\nC-3 R... 00\n${lines.join('')}order ${'A '.repeat(positions % 10_000)}\n`;
  };
  await page.evaluate((t) => window.zub.loadProject(t), orderOf(1 << 20));
  expect(await page.evaluate(() => window.zub.order().length)).toBe(1 << 20);
  await press(page, 'Control+KeyZ');
  const refused = await page.evaluate((t) => {
    try {
      window.zub.loadProject(t);
      return 'opened';
    } catch (e) {
      return (e as Error).message;
    }
  }, orderOf((1 << 20) + 1));
  expect(refused).toBe('the song is too large for the page (1048577 order positions; the page takes up to 1048576 positions and 16777216 cells): zub_build builds it');
  const link = `#song=${deflateRawSync(Buffer.from(orderOf(15_000_000))).toString('base64url')}`;
  expect(link.length).toBeLessThan(50_000);
  await page.evaluate((h) => (location.hash = h), link);
  await expect(message(page)).toHaveText(
    'the link\'s song did not load: the song is too large for the page (15000000 order positions; the page takes up to 1048576 positions and 16777216 cells): zub_build builds it',
    { timeout: 30_000 });
  expect(await page.evaluate(() => window.zub.project())).toBe(kept);
});
