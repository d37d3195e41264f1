// The studio page driven as a person would: keys, clicks and files, with
// the song checked byte for byte (zub.song()) and against the native
// programs. Screenshots of the main states land in build/web-test-results.

import { expect, test } from '@playwright/test';
import { readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateRawSync } from 'node:zlib';

import { loadEngine } from '../src/engine.ts';
import { helpLines } from '../src/keymap.ts';
import { conformance, examples, native, nativeConvert, nativeDump, nativeRender, wasmBytes } from './fixtures.ts';
import { message, newHeader, pairAt, press, screens, song, studio } from './page-helpers.ts';

test('a melody typed with the note keys', async ({ page }) => {
  await studio(page);
  // The grid has the keyboard at once: no click first.
  await press(page, 'KeyZ', 'KeyX', 'KeyC', 'KeyV', 'Digit2', 'Period', 'KeyQ', 'BracketLeft', 'KeyZ', 'BracketRight', 'BracketRight', 'KeyI', 'Delete');
  const bytes = await song(page);
  expect(bytes.slice(0, 14)).toEqual(newHeader);
  const notes = [16, 18, 20, 21, 29, 0, 28, 4, 52, 0].map((n) => (n === 0 ? [0, 0] : [0x80 | n, 0]));
  for (let row = 0; row < notes.length; ++row) expect(pairAt(bytes, row, 0), `row ${row}`).toEqual(notes[row]);
  expect(pairAt(bytes, 10, 0)).toEqual([0, 0]);
  // The edit step: 2 rows per entry (the base octave is 4 by now: C-4).
  await press(page, 'Tab', 'Home', 'Equal', 'KeyZ', 'KeyZ');
  const stepped = await song(page);
  expect(pairAt(stepped, 0, 1)).toEqual([0x80 | 28, 0]);
  expect(pairAt(stepped, 1, 1)).toEqual([28, 0]);  // a hold: the note sounds on
  expect(pairAt(stepped, 2, 1)).toEqual([0x80 | 28, 0]);
  await page.screenshot({ path: join(screens, 'melody.png') });
});

test('flags and resonance on their fields', async ({ page }) => {
  await studio(page);
  await press(page, 'KeyZ', 'ArrowUp');
  // reset (set by the note), decay, glide, waveform, resonance.
  await press(page, 'ArrowRight', 'KeyR', 'ArrowUp');            // reset off
  await press(page, 'ArrowRight', 'KeyD', 'ArrowUp');            // decay on
  await press(page, 'ArrowRight', 'Digit1', 'ArrowUp');          // glide on
  await press(page, 'ArrowRight', 'KeyI', 'ArrowUp');            // impulse on
  await press(page, 'ArrowRight', 'Digit3', 'KeyF');             // resonance 3F
  const bytes = await song(page);
  expect(pairAt(bytes, 0, 0)).toEqual([0x40 | 16, 0x80 | 0x40 | 0x3f]);
  await press(page, 'ArrowUp', 'ArrowLeft', 'ArrowLeft', 'Digit0');  // glide off
  expect(pairAt(await song(page), 0, 0)).toEqual([0x40 | 16, 0x40 | 0x3f]);
});

test('block copy, paste, transpose, rows, undo and redo', async ({ page }) => {
  await studio(page);
  await press(page, 'KeyZ', 'KeyX', 'KeyC', 'Home');
  // The block pastes at the cursor: the top of the next channel.
  await press(page, 'Shift+ArrowDown', 'Shift+ArrowDown', 'Control+KeyC', 'Tab', 'Home', 'Control+KeyV');
  let bytes = await song(page);
  for (let r = 0; r < 3; ++r) expect(pairAt(bytes, r, 1)).toEqual(pairAt(bytes, r, 0));
  // Transpose the pasted cell by a semitone, then the first column's block by an octave.
  await press(page, 'Control+ArrowUp');
  expect(pairAt(await song(page), 0, 1)).toEqual([0x80 | 17, 0]);
  await press(page, 'Shift+Tab', 'Home', 'Shift+ArrowDown', 'Shift+ArrowDown', 'Control+Shift+ArrowUp');
  bytes = await song(page);
  expect([0, 1, 2].map((r) => pairAt(bytes, r, 0)[0])).toEqual([0x80 | 28, 0x80 | 30, 0x80 | 32]);
  await page.screenshot({ path: join(screens, 'block.png') });
  // Insert a row at the top of all channels, then delete it again.
  await press(page, 'Home', 'Control+Insert');
  bytes = await song(page);
  expect(bytes.length).toBe(14 + 65 * 8);
  expect(pairAt(bytes, 0, 0)).toEqual([0, 0]);
  expect(pairAt(bytes, 1, 0)).toEqual([0x80 | 28, 0]);
  await press(page, 'Control+Shift+Delete');
  bytes = await song(page);
  expect(bytes.length).toBe(14 + 64 * 8);
  expect(pairAt(bytes, 0, 0)).toEqual([0x80 | 28, 0]);
  // Undo steps back through every edit; redo forward.
  const before = bytes;
  await press(page, 'Control+KeyZ', 'Control+KeyZ');
  expect(pairAt(await song(page), 0, 0)).toEqual([0x80 | 28, 0]);
  await press(page, 'Control+KeyZ');
  expect(pairAt(await song(page), 0, 0)).toEqual([0x80 | 16, 0]);
  await press(page, 'Control+Shift+KeyZ', 'Control+KeyY', 'Control+KeyY');
  expect(await song(page)).toEqual(before);
  // The row count, a header edit, undone.
  await page.fill('#rows', '16');
  await press(page, 'Enter');
  expect((await song(page)).length).toBe(14 + 16 * 8);
  await press(page, 'Control+KeyZ');
  expect((await song(page)).length).toBe(14 + 64 * 8);
});

test('the song header: tempo, channels and echoes', async ({ page }) => {
  await studio(page);
  await page.fill('#tempo', '90');
  await press(page, 'Enter');
  await page.fill('#channels', '2');
  await press(page, 'Enter');
  await page.fill('#delay', '3');
  await press(page, 'Enter');
  await page.fill('#feedback', '200');
  await press(page, 'Enter');
  await expect(page.locator('#delay-samples')).toHaveText('10956 samples');
  const bytes = await song(page);
  expect(bytes.slice(0, 8)).toEqual([90, 1, 3, 200, 0, 0, 0, 0]);
  expect(bytes.length).toBe(8 + 64 * 4);
  await press(page, 'Control+KeyZ', 'Control+KeyZ', 'Control+KeyZ', 'Control+KeyZ');
  expect((await song(page)).slice(0, 2)).toEqual([120, 3]);
  // A tempo byte of 0 shows as 138.
  await page.evaluate(() => window.zub.load(Uint8Array.from([0, 0, 0, 0, 0])));
  await expect(page.locator('#tempo')).toHaveValue('138');
});

test('open and save .sc and .score files, export .wav', async ({ page }) => {
  await studio(page);
  const sc = join(conformance, 'four-random.sc');
  await page.setInputFiles('#file-input', sc);
  await expect(message(page)).toHaveText('opened four-random.sc');
  expect(Uint8Array.from(await song(page))).toEqual(new Uint8Array(readFileSync(sc)));
  await page.screenshot({ path: join(screens, 'opened.png') });

  const saved = async (button: string) => {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
    const path = join(tmpdir(), `zub-${Date.now()}-${download.suggestedFilename()}`);
    await download.saveAs(path);
    return { name: download.suggestedFilename(), bytes: new Uint8Array(readFileSync(path)) };
  };
  const asSc = await saved('#save-sc');
  expect(asSc.name).toBe('four-random.sc');
  expect(asSc.bytes).toEqual(new Uint8Array(readFileSync(sc)));
  const asScore = await saved('#save-score');
  expect(asScore.name).toBe('four-random.score');
  expect(Buffer.from(asScore.bytes).toString()).toBe(nativeDump(new Uint8Array(readFileSync(sc))));
  expect(nativeConvert(asScore.bytes).bytes).toEqual(new Uint8Array(readFileSync(sc)));
  const wav = await saved('#export-wav');
  const samples = new Int16Array(wav.bytes.buffer.slice(44));
  expect(Buffer.from(wav.bytes.subarray(0, 4)).toString()).toBe('RIFF');
  expect(samples).toEqual(nativeRender(new Uint8Array(readFileSync(sc))).samples);

  // A score text converts as zub_convert converts it, high bits and all.
  const score = join(tmpdir(), `zub-${Date.now()}-bits.score`);
  writeFileSync(score, '120 1 0 0 0\n0 0 100 0 0 200\n');
  await page.setInputFiles('#file-input', score);
  await expect(message(page)).toContainText('line 2: note 100 is above 63');
  expect(Uint8Array.from(await song(page))).toEqual(nativeConvert(new Uint8Array(readFileSync(score))).bytes);
  const chord = join(examples, 'chord.score');
  await page.setInputFiles('#file-input', chord);
  await expect(message(page)).toHaveText('opened chord.score');
  expect(Uint8Array.from(await song(page))).toEqual(nativeConvert(new Uint8Array(readFileSync(chord))).bytes);
});

test('a broken file and a broken link show their message and keep the song', async ({ page }) => {
  await studio(page);
  await press(page, 'KeyZ');
  const kept = await song(page);
  await page.setInputFiles('#file-input', join(conformance, 'cut-pair.sc'));
  await expect(message(page)).toHaveText('cut-pair.sc did not load: the file is cut 1 byte into row 1, at byte 8 (a song file holds whole rows)');
  await expect(message(page)).toHaveClass('error');
  expect(await song(page)).toEqual(kept);
  await page.screenshot({ path: join(screens, 'broken-file.png') });
  await page.goto('/#sc=AAA');
  await page.evaluate(() => window.zub.ready);
  await expect(message(page)).toHaveText("the link's song did not load: the file is cut inside its header, after 2 of its 5 bytes");
  expect(await song(page)).toEqual(kept);
  expect(() => {}).not.toThrow();
  const thrown = await page.evaluate(() => {
    try {
      window.zub.load('120 1 0 0 0 1 0 1234567 0 0 0');
      return 'loaded';
    } catch (e) {
      return (e as Error).message;
    }
  });
  expect(thrown).toBe('token too long');
  expect(await song(page)).toEqual(kept);
});

test('share links carry the song file, and older #sc= and #scz= links still open', async ({ page, context }) => {
  await studio(page);
  await press(page, 'KeyZ', 'KeyX', 'KeyC');
  const typed = await song(page);
  const project = await page.evaluate(() => window.zub.project());
  await page.click('#copy-link');
  await expect(message(page)).toContainText('characters');
  await expect(page).toHaveURL(/#song=/);
  const url = page.url();
  expect(new URL(url).hash).toMatch(/^#song=[A-Za-z0-9_-]+$/);
  const other = await context.newPage();
  await studio(other, url.replace(/^.*?\/#/, '/#'));
  expect(await song(other)).toEqual(typed);
  expect(await other.evaluate(() => window.zub.project())).toBe(project.replace('title untitled', 'title untitled'));

  // Links of soundcode, plain and deflated, open with their structure found.
  const bytes = Uint8Array.from({ length: 2 + 3 * 8 + 8 * 2 * 200 }, (_, i) => (i === 0 ? 140 : i === 1 ? 7 : i % 7));
  for (const hash of [`#sc=${Buffer.from(bytes).toString('base64url')}`, `#scz=${deflateRawSync(bytes).toString('base64url')}`]) {
    const third = await context.newPage();
    await studio(third, `/${hash}`);
    expect(Uint8Array.from(await song(third)), hash.slice(0, 5)).toEqual(bytes);
    await third.close();
  }
});

test('the song is kept across a reload', async ({ page }) => {
  await studio(page);
  await press(page, 'KeyZ', 'KeyS', 'KeyX');
  const typed = await song(page);
  await page.reload();
  await page.evaluate(() => window.zub.ready);
  expect(await song(page)).toEqual(typed);
  await expect(page.locator('#recent option')).toHaveCount(2);
  // A new song, then back to the earlier one from the recent list.
  await page.click('#new');
  expect(await song(page)).not.toEqual(typed);
  await page.selectOption('#recent', '1');
  expect(await song(page)).toEqual(typed);
});

test('an edit made as the page is left is kept, with its recent entry', async ({ page }) => {
  await studio(page);
  // The note typed and the page left in one task: no timer of the page runs
  // in between, only what it does as it is left.
  await Promise.all([
    page.waitForEvent('load'),
    page.evaluate(() => {
      document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'z', code: 'KeyZ', bubbles: true }));
      location.reload();
    }),
  ]);
  await page.evaluate(() => window.zub.ready);
  expect(pairAt(await song(page), 0, 0)).toEqual([0x80 | 16, 0]);
  expect(await page.locator('#recent option').allTextContents()).toEqual(['Recent…', expect.stringMatching(/^untitled \(/)]);
});

test('playback: rows at the tempo, and the output is the engine\'s render', async ({ page }) => {
  await studio(page);
  await page.evaluate(() => window.zub.load('255 2 1 100 100 0 0 0\n1 0 33 0 0 0  1 0 40 0 1 5\n0 0 35 0 0 0  0 0 0 0 0 0\n1 1 37 1 0 10  1 0 41 0 0 0\n' + '1 0 20 0 0 0  0 0 0 0 0 0\n'.repeat(12)));
  const result = await page.evaluate(async () => {
    window.zub.tap();
    await window.zub.play(0);
    const start = performance.now();
    const seen: [number, number][] = [];
    while (window.zub.playing && performance.now() - start < 10000) {
      seen.push([performance.now() - start, window.zub.row]);
      await new Promise((r) => setTimeout(r, 10));
    }
    const played = window.zub.tap().flatMap((row) => Array.from(row));
    return { seen, played, rendered: Array.from(window.zub.render(window.zub.song())), underruns: window.zub.underruns };
  });
  expect(result.played).toEqual(result.rendered);
  // 58 ms a row at tempo 255: from the first row's start to the last one's.
  // The first poll that sees each row: a starved poll may skip a row or two.
  const first = result.seen.find(([, row]) => row >= 1)!, last = result.seen.find(([, row]) => row >= 15)!;
  const perRow = (last[0] - first[0]) / (last[1] - first[1]);
  expect(perRow).toBeGreaterThan(40);
  expect(perRow).toBeLessThan(120);  // generous: a loaded machine may starve the audio thread
  await page.screenshot({ path: join(screens, 'played.png') });
});

test('usable on a phone-sized screen, with help for the keys', async ({ page }) => {
  await page.setViewportSize({ width: 390, height: 740 });
  await studio(page);
  await page.click('#menu-button');
  await page.click('#demo');
  await expect(message(page)).toContainText('demo');
  await page.screenshot({ path: join(screens, 'phone.png') });
  await page.setViewportSize({ width: 1280, height: 720 });
  await press(page, 'F1');
  await expect(page.locator('#help')).toBeVisible();
  await expect(page.locator('#help-keys tr')).toHaveCount(helpLines().length);
  await page.screenshot({ path: join(screens, 'help.png') });
});

test('the mouse: a click moves the cursor, a drag selects a block', async ({ page }) => {
  await studio(page);
  await press(page, 'KeyZ', 'KeyX', 'KeyC', 'KeyV');
  const grid = page.locator('#grid');
  const box = (await grid.boundingBox())!;
  const point = (row: number, channel: number, field: string) =>
    page.evaluate(([r, c, f]) => {
      // The grid's own geometry: 48 px of row numbers, 96 px a channel, 18 px a row under a 34 px heading.
      const fieldAt: Record<string, number> = { note: 0, reset: 4, decay: 5, glide: 6, wave: 7, resonance: 9 };
      return { x: 48 + (c as number) * 96 + 4 + fieldAt[f as string]! * 8 + 3, y: 34 + (r as number) * 18 + 9 };
    }, [row, channel, field] as const);
  const at = await point(1, 0, 'note');
  await page.mouse.move(box.x + at.x, box.y + at.y);
  await page.mouse.down();
  const to = await point(2, 0, 'note');
  await page.mouse.move(box.x + to.x, box.y + to.y, { steps: 4 });
  await page.mouse.up();
  await press(page, 'Control+KeyX');
  let bytes = await song(page);
  expect([0, 1, 2, 3].map((r) => pairAt(bytes, r, 0)[0])).toEqual([0x80 | 16, 0, 0, 0x80 | 21]);
  // A click on a cell's decay field, then 1: that cell's decay is set.
  const decay = await point(3, 0, 'decay');
  await page.mouse.click(box.x + decay.x, box.y + decay.y);
  await press(page, 'Digit1');
  bytes = await song(page);
  expect(pairAt(bytes, 3, 0)).toEqual([0x80 | 0x40 | 21, 0]);
});

test('a MIDI file imports as zub_import imports it, with the options of the dialog', async ({ page }) => {
  await studio(page);
  const tune = join(examples, 'tune.mid');
  const midi = new Uint8Array(readFileSync(tune));
  await page.setInputFiles('#midi-input', tune);
  await expect(page.locator('#midi-dialog')).toBeVisible();
  await page.click('#midi-import');
  await expect(message(page)).toContainText('imported tune.mid: 3 tracks, 3 parts, 122 notes read');
  const r = native('zub_import', midi, ['IN', 'OUT.sc']);
  expect(Uint8Array.from(await song(page))).toEqual(new Uint8Array(r.outSc ?? []));
  // The song file's parts come along: each channel's line, and the MIDI
  // export names its tracks after them as zub_render does.
  const project = await page.evaluate(() => window.zub.project());
  expect(project).toContain('channel 1 1 Melody\nchannel 2 2 Chords\nchannel 3 2 Chords\nchannel 4 2 Chords\nchannel 5 3 Drums\n');
  const [exported] = await Promise.all([page.waitForEvent('download'), page.click('#export-mid')]);
  const path = join(tmpdir(), `zub-${Date.now()}-tune.mid`);
  await exported.saveAs(path);
  const rendered = native('zub_render', new TextEncoder().encode(project), ['IN', 'OUT.mid']);
  expect(new Uint8Array(readFileSync(path))).toEqual(new Uint8Array(rendered.outMid ?? []));
  // The options, as zub_import takes them.
  await page.setInputFiles('#midi-input', tune);
  await page.fill('#midi-channels', '2');
  await page.selectOption('#midi-drums', 'skip');
  await page.fill('#midi-transpose', '-12');
  await page.fill('#midi-echo-delay', '2');
  await page.fill('#midi-echo-feedback', '90');
  await page.fill('#midi-echo-mix', '60');
  await page.screenshot({ path: join(screens, 'midi-dialog.png') });
  await page.click('#midi-import');
  await expect(page.locator('#midi-dialog')).toBeHidden();
  await expect(message(page)).toContainText('imported tune.mid (--channels 2 --drums skip --transpose -12 --echo 2,90,60)');
  const options = native('zub_import', midi, ['--channels', '2', '--drums', 'skip', '--transpose', '-12', '--echo', '2,90,60', 'IN', 'OUT.sc']);
  expect(Uint8Array.from(await song(page))).toEqual(new Uint8Array(options.outSc ?? []));
  // A value zub_import refuses: its message in the dialog, the song kept.
  const kept = await song(page);
  await page.setInputFiles('#midi-input', tune);
  await page.fill('#midi-channels', '0');
  await page.click('#midi-import');
  await expect(page.locator('#midi-error')).toContainText('tune.mid did not import: ');
  await expect(page.locator('#midi-dialog')).toBeVisible();
  await page.click('#midi-cancel');
  expect(await song(page)).toEqual(kept);
});

test('the MIDI dialog lists the parts found, and a part left out or moved by octaves imports as zub_import does', async ({ page }) => {
  await studio(page);
  const tune = join(examples, 'tune.mid');
  const midi = new Uint8Array(readFileSync(tune));
  await page.setInputFiles('#midi-input', tune);
  const rows = page.locator('#midi-parts-body tr');
  await expect(rows).toHaveCount(3);
  const table = () => rows.evaluateAll((all) => all.map((r) => [...r.querySelectorAll('td')].slice(1, 4).map((c) => c.textContent)));
  expect(await table()).toEqual([['Melody', '34', '1'], ['Chords', '24', '2–4'], ['Drums', '64', '5']]);
  await expect(page.locator('#midi-preview')).toContainText('3 parts, 122 notes read');
  await expect(page.getByRole('spinbutton', { name: 'octaves for Drums' })).toBeDisabled();
  // By keyboard: the chords left out, the melody an octave down; the
  // channels follow each change.
  await page.getByRole('checkbox', { name: 'import Chords' }).focus();
  await page.keyboard.press('Space');
  expect(await table()).toEqual([['Melody', '34', '1'], ['Chords', '24', 'left out'], ['Drums', '64', '2']]);
  await page.getByRole('spinbutton', { name: 'octaves for Melody' }).focus();
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Tab');
  await expect(page.locator('#midi-preview')).toContainText('2 parts, 98 notes read');
  await page.screenshot({ path: join(screens, 'midi-dialog-parts.png') });
  await page.click('#midi-import');
  await expect(page.locator('#midi-dialog')).toBeHidden();
  await expect(message(page)).toContainText('imported tune.mid (--track 1,3 --octave 1=-1): 3 tracks, 2 parts');
  const r = native('zub_import', midi, ['--track', '1,3', '--octave', '1=-1', 'IN', 'OUT.sc']);
  expect(Uint8Array.from(await song(page))).toEqual(new Uint8Array(r.outSc ?? []));
  // Every part left out: the dialog says so and stays.
  await page.setInputFiles('#midi-input', tune);
  for (const name of ['Melody', 'Chords', 'Drums']) await page.getByRole('checkbox', { name: `import ${name}` }).uncheck();
  await expect(page.locator('#midi-preview')).toHaveText('every part is left out: keep at least one');
  await page.click('#midi-import');
  await expect(page.locator('#midi-error')).toHaveText('every part is left out: keep at least one');
  await page.click('#midi-cancel');
});

test('Export .mid gives the file zub_render SONG FILE.mid writes', async ({ page }) => {
  await studio(page);
  await page.click('#demo');
  await expect(message(page)).toContainText('demo');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export-mid')]);
  expect(download.suggestedFilename()).toBe('demo.mid');
  const path = join(tmpdir(), `zub-${Date.now()}-demo.mid`);
  await download.saveAs(path);
  const project = new TextEncoder().encode(await page.evaluate(() => window.zub.project()));
  const r = native('zub_render', project, ['IN', 'OUT.mid']);
  expect(r.status, r.stderr).toBe(0);
  expect(new Uint8Array(readFileSync(path))).toEqual(new Uint8Array(r.outMid ?? []));
  // The key of the help does the same, and the file is the engine's exportMidi.
  await press(page, 'KeyZ');
  expect(helpLines()).toContainEqual(['Ctrl+Shift+E', expect.stringContaining('.mid'), 'anywhere']);
  const [byKey] = await Promise.all([page.waitForEvent('download'), press(page, 'Control+Shift+KeyE')]);
  const keyed = join(tmpdir(), `zub-${Date.now()}-keyed.mid`);
  await byKey.saveAs(keyed);
  const engine = await loadEngine(wasmBytes());
  expect(new Uint8Array(readFileSync(keyed))).toEqual(engine.exportMidi(Uint8Array.from(await song(page)), { title: 'demo', channels: [] }));
  expect(readFileSync(keyed).equals(readFileSync(path))).toBe(false);
});

test('a file dropped on the page opens', async ({ page }) => {
  await studio(page);
  const bytes = Array.from(readFileSync(join(conformance, 'two-channels.sc')));
  await page.evaluate((content) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([Uint8Array.from(content)], 'dropped.sc'));
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, bytes);
  await expect(message(page)).toHaveText('opened dropped.sc');
  expect(await song(page)).toEqual(bytes);
});

test('mute and solo change what is heard, never the song; edits are heard while playing', async ({ page }) => {
  await studio(page);
  await page.evaluate(() => window.zub.load('255 2 1 100 100 2 50 200\n' + '1 0 33 0 0 0   1 0 40 0 1 5\n'.repeat(40)));
  const before = await song(page);
  await press(page, 'Tab', 'F9');
  await expect(page.locator('#mute')).toHaveClass('on');
  const muted = await page.evaluate(async () => {
    window.zub.tap();
    await window.zub.play(0);
    while (window.zub.playing) await new Promise((r) => setTimeout(r, 20));
    const played = window.zub.tap().flatMap((row) => Array.from(row));
    const player = window.zub.open(window.zub.song());
    player.mute(1, true);
    const expected: number[] = [];
    for (let row = player.nextRow(); row; row = player.nextRow()) expected.push(...row);
    return { played, expected };
  });
  expect(muted.played).toEqual(muted.expected);
  expect(await song(page)).toEqual(before);
  await press(page, 'F9');

  // An edit, typed while the song plays, to a row not yet rendered is heard
  // when that row comes: the whole output is the render of the edited song.
  await page.evaluate(async () => {
    window.zub.tap();
    await window.zub.play(0);
  });
  await press(page, 'Shift+Tab', 'PageDown', ...Array(14).fill('ArrowDown'), 'KeyZ');
  const heard = await page.evaluate(async () => {
    while (window.zub.playing) await new Promise((r) => setTimeout(r, 20));
    return {
      played: window.zub.tap().flatMap((row) => Array.from(row)),
      expected: Array.from(window.zub.render(window.zub.song())),
      original: Array.from(window.zub.render(Uint8Array.from(window.zub.song().map((v, i) => (i === 2 + 6 + 2 * 60 ? 0x80 | 33 : v))))),
    };
  });
  // Row 30 of channel 0 in this two-channel song: C-3 where F-4 was.
  expect((await song(page))[8 + 2 * (30 * 2)]).toBe(0x80 | 16);
  expect(heard.played).toEqual(heard.expected);
  expect(heard.played).not.toEqual(heard.original);
});
