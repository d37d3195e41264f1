// Hostile input to the page and its server: a link that inflates without
// end, files larger than any song, a score with a warning on every line,
// a browser that refuses to keep the song or kept a damaged one, wrong
// arguments to window.zub, and malformed requests.

import { expect, test } from '@playwright/test';
import { closeSync, ftruncateSync, mkdtempSync, openSync, rmSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateRawSync } from 'node:zlib';

import { message, pairAt, press, song, studio } from './page-helpers.ts';

const notKept = 'the song could not be kept in this browser: save it as a file';

test('a link that inflates past 64 MiB is refused as too large, and the page goes on', async ({ page }) => {
  await studio(page);
  await press(page, 'KeyZ');
  const kept = await song(page);
  const bomb = deflateRawSync(Buffer.alloc(200 * 1024 * 1024)).toString('base64url');
  await page.goto('about:blank');
  await studio(page, `/#scz=${bomb}`);
  await expect(message(page)).toHaveText("the link's song did not load: song too large");
  expect(await song(page)).toEqual(kept);
  await press(page, 'ArrowDown', 'KeyX');
  expect(pairAt(await song(page), 1, 0)).toEqual([0x80 | 18, 0]);
});

test('files larger than any song are refused before they are read', async ({ page }) => {
  await studio(page);
  const kept = await song(page);
  const dir = mkdtempSync(join(tmpdir(), 'zub-big-'));
  try {
    // A sparse file of 65 MiB.
    const big = join(dir, 'big.sc');
    const fd = openSync(big, 'w');
    ftruncateSync(fd, 65 * 1024 * 1024);
    closeSync(fd);
    await page.setInputFiles('#file-input', big);
    await expect(message(page)).toHaveText('big.sc did not load: song too large');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  await page.evaluate(() => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(64 * 1024 * 1024 + 1)], 'dropped.mid'));
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  });
  await expect(message(page)).toHaveText('dropped.mid did not load: song too large');
  expect(await song(page)).toEqual(kept);
});

test('a 20 MB score with a warning on every line opens with its first warnings and their count', async ({ page }) => {
  await studio(page);
  const lines = await page.evaluate(() => {
    const row = '1 0 64 0 0 0\n';
    const text = '120 1 0 0 0\n' + row.repeat(Math.ceil(20e6 / row.length));
    const transfer = new DataTransfer();
    transfer.items.add(new File([text], 'warned.score'));
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    return Math.ceil(20e6 / row.length);
  });
  await expect(message(page)).toContainText('opened warned.score, with warnings:\nline 2: note 64 is above 63', { timeout: 30_000 });
  const text = await page.evaluate(() => window.zub.message);
  expect(text.split('\n').length).toBe(1 + 20 + 1);
  expect(text).toContain(`and ${lines - 20} more warnings`);
  expect((await song(page)).length).toBe(5 + 2 * lines);
});

test('a long order list draws the positions around the cursor, and its ends go further', async ({ page }) => {
  await studio(page);
  await page.evaluate(() => window.zub.loadProject(`zubsong 1\ntempo 120\nchannels 1\npattern A 1\nC-3 R... 00\norder ${'A '.repeat(1000)}\n`));
  const items = page.locator('#order-list li');
  await expect(items).toHaveCount(201);
  await expect(items.first()).toHaveText('00  A×1000');
  await expect(items.last()).toHaveText('… 800 more');
  await items.last().click();
  expect(await page.evaluate(() => window.zub.cursor.position)).toBe(200);
  await expect(items).toHaveCount(202);
  await expect(items.first()).toHaveText('… 100 before');
  await expect(page.locator('#order-list li.current')).toHaveText('200  A×1000');
});

test('a browser that refuses to keep the song: said at once and kept said, and the restore says it is older', async ({ page }) => {
  await studio(page);
  await press(page, 'KeyZ');
  // Kept a moment after the edit.
  await page.waitForFunction(() => localStorage.getItem('zub.project')?.includes('C-3 R'));
  await expect(page.locator('#storage-note')).toBeHidden();
  // The storage is full from here on.
  await page.evaluate(() => {
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function (key: string, value: string) {
      if (key === 'zub.project') throw new DOMException('full', 'QuotaExceededError');
      setItem.call(this, key, value);
    };
  });
  await press(page, 'KeyX');
  await expect(page.locator('#storage-note')).toHaveText(notKept);
  await press(page, 'KeyC', 'Control+KeyZ');
  await expect(page.locator('#storage-note')).toHaveText(notKept);
  await expect(page.locator('#storage-note')).toBeVisible();
  await page.reload();
  await page.evaluate(() => window.zub.ready);
  await expect(message(page)).toHaveText(/^your song "untitled" is back as this browser last kept it at .+: the edits after that could not be kept$/);
  expect(pairAt(await song(page), 1, 0)).toEqual([16, 0]);  // the C-3 held on: X was not kept
});

test('a damaged kept song is reported, not silently dropped', async ({ page }) => {
  await studio(page);
  await page.waitForFunction(() => localStorage.getItem('zub.project') !== null);
  for (const [damage, said] of [
    ['!!not base64!!', 'the song kept in this browser is damaged (not base64url): a new song is open'],
    ['eAM', 'the song kept in this browser is damaged (the file is cut inside its header, after 2 of its 14 bytes): a new song is open'],
    ['zubsong 1\ntempo 300\n', 'the song kept in this browser is damaged (line 2: tempo 300 is out of range (0 to 255)): a new song is open'],
  ] as const) {
    await page.evaluate((d) => {
      // A song file's text is kept as zub.project; soundcode, as earlier versions kept it, as zub.song;
      // both for the tab (the copy a reload opens) and as the latest of all tabs.
      const [key, other] = d.startsWith('zubsong') ? ['zub.project', 'zub.song'] : ['zub.song', 'zub.project'];
      for (const store of [localStorage, sessionStorage]) {
        store.setItem(key, d);
        store.removeItem(other);
      }
    }, damage);
    await page.reload();
    await page.evaluate(() => window.zub.ready);
    await expect(message(page)).toHaveText(said);
    await expect(message(page)).toHaveClass('error');
    await page.waitForFunction(() => localStorage.getItem('zub.project')?.startsWith('zubsong 1\ntitle untitled'));
  }
});

test('window.zub refuses wrong arguments with a TypeError', async ({ page }) => {
  await studio(page);
  const thrown = await page.evaluate(() =>
    [() => window.zub.convert(42 as unknown as string), () => window.zub.render(null as unknown as Uint8Array),
     () => (window.zub.cursor = { row: 0, channel: 0, field: 'pitch' as 'note' })].map((f) => {
      try {
        f();
        return 'no error';
      } catch (e) {
        return `${(e as Error).name}: ${(e as Error).message}`;
      }
    }));
  expect(thrown).toEqual([
    'TypeError: convert takes a Uint8Array or a string, not number',
    'TypeError: render takes a Uint8Array, not null',
    'TypeError: a cursor\'s field is one of note, reset, decay, glide, wave, resonance',
  ]);
});

test('the server answers a malformed request with 400 and keeps running', async ({ baseURL }) => {
  const get = (path: string) =>
    new Promise<number>((resolve, reject) => {
      const url = new URL(baseURL!);
      const r = request({ host: url.hostname, port: url.port, path, method: 'GET' }, (response) => {
        response.resume();
        resolve(response.statusCode ?? 0);
      });
      r.on('error', reject);
      r.end();
    });
  expect(await get('/%E0%A4%A')).toBe(400);
  expect(await get('/%')).toBe(400);
  expect(await get('/../../etc/passwd')).toBe(404);
  expect(await get('/')).toBe(200);
  expect(await get('/zub.wasm')).toBe(200);
});
