// The embeddable player (web/player, the npm package zub-player): its
// engine in node against zub_render, its resampler by a table, the package
// as npm packs and installs it, its size, and a page of three lines playing
// a song through <zub-player> in Chromium, bit for bit through the
// AudioWorklet.

import { expect, test } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

import { EngineError, Resampler, loadEngine } from '../player/dist/index.js';
import { SongFileError, loadSongReader } from '../player/dist/song.js';
import { conformanceSongs, exampleSongs, native, nativeRender, root } from './fixtures.ts';

const dist = join(root, 'web', 'player', 'dist');

function demoSoundcode(): Uint8Array {
  const built = native('zub_build', readFileSync(join(root, 'examples', 'demo.zubsong')), ['IN', 'OUT.sc']);
  expect(built.status).toBe(0);
  return new Uint8Array(built.outSc!);
}

test('the engine renders zub_render\'s samples and says its messages, from the module beside it', async () => {
  const engine = await loadEngine();
  const songs = [...conformanceSongs(), ...exampleSongs(), { name: 'demo.sc', bytes: demoSoundcode() }];
  for (const song of songs) {
    let got: { samples?: Int16Array; message?: string };
    try {
      got = { samples: engine.render(song.bytes) };
    } catch (e) {
      if (!(e instanceof EngineError)) throw e;
      got = { message: e.message };
    }
    expect(got, song.name).toEqual(nativeRender(song.bytes));
  }
  // A row at a time, and back by seeking.
  const song = engine.open(demoSoundcode());
  expect([song.tempo, song.channels, song.samplesPerRow]).toEqual([132, 4, 2486]);
  const all = engine.render(demoSoundcode());
  song.seek(10);
  expect(song.row).toBe(10);
  expect(song.next()!.slice()).toEqual(all.slice(10 * 2486, 11 * 2486));
  expect(song.seek(100000)).toBe(201);
  expect(() => engine.render(new Uint8Array([1]))).toThrow(new EngineError('the file is cut inside its header, after 1 byte'));
  expect(() => engine.render([1, 2] as unknown as Uint8Array)).toThrow(TypeError);
});

test('the optional song module flattens a song file as zub_build does, and the engine will not take one unflattened', async () => {
  const reader = await loadSongReader();
  const text = readFileSync(join(root, 'examples', 'demo.zubsong'));
  expect(reader.flatten(text)).toEqual(demoSoundcode());
  expect(reader.flatten(text.toString())).toEqual(demoSoundcode());
  expect(() => reader.flatten('zubsong 1\ntempo 120\n')).toThrow(SongFileError);
  expect(() => reader.flatten('zubsong 1\ntempo 120\n')).toThrow(/^line \d+: error: /);
  const engine = await loadEngine();
  expect(() => engine.render(new Uint8Array(text))).toThrow(new EngineError('a song file: flatten it with loadSongReader() of zub-player/song'));
  const midi = new Uint8Array(readFileSync(join(root, 'examples', 'tune.mid')));
  expect(() => engine.render(midi)).toThrow(new EngineError('a MIDI file: import it with zub_import first'));
});

test('the resampler: each input sample at equal rates, linear steps between them otherwise', () => {
  const cases: { from: number; to: number; input: number[]; output: number[] }[] = [
    { from: 22000, to: 22000, input: [1, -32768, 32767], output: [1 / 32768, -1, 32767 / 32768] },
    { from: 22000, to: 44000, input: [0, 16384, -16384, 8192], output: [0, 0.25, 0.5, 0, -0.5, -0.125, 0.25, 0.25] },
    { from: 22000, to: 48000, input: [0, 24576, 0], output: [0, 0.34375, 0.6875, 0.46875, 0.125, 0, 0] },
    { from: 22000, to: 11000, input: [0, 1, 2, 3, 4], output: [0, 2 / 32768, 4 / 32768] },
    { from: 22000, to: 48000, input: [], output: [] },
  ];
  for (const c of cases) {
    const resampler = new Resampler(c.from, c.to);
    let at = 0;
    const source = () => (at < c.input.length ? c.input[at++]! : null);
    // In pieces of three, as an audio thread asks for its blocks.
    const got: number[] = [];
    for (;;) {
      const block = new Float32Array(3);
      const n = resampler.fill(block, source);
      got.push(...block.subarray(0, n));
      if (n < block.length) break;
    }
    expect(got, `${c.from} -> ${c.to} Hz`).toEqual(c.output);
  }
});

test('its JavaScript and WebAssembly are at most 16 kB gzipped', () => {
  // All but the optional song file module.
  const files = readdirSync(dist).filter((f) => (f.endsWith('.js') || f.endsWith('.wasm')) && f !== 'song.js' && f !== 'zub-player-song.wasm');
  expect(files).toContain('zub-player.wasm');
  const size = files.reduce((sum, f) => sum + gzipSync(readFileSync(join(dist, f)), { level: 9 }).length, 0);
  console.log(`zub-player: ${size} bytes gzipped in ${files.length} files`);
  expect(size).toBeLessThanOrEqual(16384);
});

test('npm pack makes the package, and a project that installs it renders the demo in node', () => {
  const scratch = mkdtempSync(join(tmpdir(), 'zub-player-'));
  try {
    const tarball = execFileSync('npm', ['pack', '--silent', '--pack-destination', scratch], { cwd: join(root, 'web', 'player'), encoding: 'utf8' }).trim().split('\n').pop()!;
    const listing = execFileSync('tar', ['-tzf', join(scratch, tarball)], { encoding: 'utf8' }).split('\n').filter(Boolean).sort();
    expect(listing).toEqual(expect.arrayContaining(['package/LICENSE', 'package/README.md', 'package/dist/index.js', 'package/dist/element.js', 'package/dist/worklet.js', 'package/dist/zub-player.wasm', 'package/package.json']));
    expect(listing.filter((f) => f.includes('/src/') || f.endsWith('.ts') && !f.endsWith('.d.ts'))).toEqual([]);
    const project = join(scratch, 'project');
    execFileSync('mkdir', [project]);
    writeFileSync(join(project, 'package.json'), '{"name":"listener","private":true,"type":"module"}\n');
    execFileSync('npm', ['install', '--offline', '--no-audit', '--no-fund', '--silent', join(scratch, tarball)], { cwd: project });
    writeFileSync(join(project, 'demo.sc'), demoSoundcode());
    writeFileSync(join(project, 'render.js'),
      "import { loadEngine } from 'zub-player';\nimport { readFileSync, writeFileSync } from 'node:fs';\n" +
      "const samples = (await loadEngine()).render(readFileSync('demo.sc'));\n" +
      "writeFileSync('demo.raw', new Uint8Array(samples.buffer));\n");
    execFileSync('node', ['render.js'], { cwd: project });
    const raw = readFileSync(join(project, 'demo.raw'));
    expect(new Int16Array(raw.buffer, raw.byteOffset, raw.length / 2)).toEqual(nativeRender(demoSoundcode()).samples);
    expect(JSON.parse(readFileSync(join(project, 'node_modules', 'zub-player', 'package.json'), 'utf8')).license).toBe('MIT');
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
});

test.describe('in Chromium', () => {
  test.beforeEach(async ({ page }) => {
    const demo = demoSoundcode();
    await page.route('**/player/demo.sc', (route) => route.fulfill({ body: Buffer.from(demo), contentType: 'application/octet-stream' }));
    await page.route('**/player/demo.zubsong', (route) => route.fulfill({ path: join(root, 'examples', 'demo.zubsong'), contentType: 'text/plain' }));
    await page.route('**/player/cut.sc', (route) => route.fulfill({ body: Buffer.from([120, 0, 1, 2]), contentType: 'application/octet-stream' }));
  });

  test('a page of three lines plays the demo through <zub-player>, by keyboard', async ({ page }) => {
    expect(readFileSync(join(root, 'web', 'player', 'demo.html'), 'utf8').trimEnd().split('\n')).toHaveLength(3);
    await page.goto('player/');
    const button = page.getByRole('button', { name: 'Play the demo' });
    await expect(button).toHaveAttribute('aria-pressed', 'false');
    await page.keyboard.press('Tab');
    await expect(button).toBeFocused();
    await page.evaluate(() => {
      const heard: number[] = [];
      (window as unknown as { heard: number[] }).heard = heard;
      document.querySelector('zub-player')!.addEventListener('row', (e) => heard.push((e as CustomEvent<number>).detail));
    });
    await page.keyboard.press('Space');
    await expect(page.getByRole('button', { name: 'Stop the demo' })).toHaveAttribute('aria-pressed', 'true');
    // The rows go by as they are heard, from the top, one after another.
    await expect.poll(() => page.evaluate(() => (window as unknown as { heard: number[] }).heard.length), { timeout: 30_000 }).toBeGreaterThan(4);
    const heard = await page.evaluate(() => (window as unknown as { heard: number[] }).heard);
    expect(heard.slice(0, 5)).toEqual([0, 1, 2, 3, 4]);
    await page.keyboard.press('Enter');
    await expect(page.getByRole('button', { name: 'Play the demo' })).toHaveAttribute('aria-pressed', 'false');
    // A player of the module's own: seeking goes on from that row.
    const rowReached = await page.evaluate(async () => {
      const { createPlayer } = await import('./index.js');
      const response = await fetch('demo.sc');
      const player = await createPlayer(new Uint8Array(await response.arrayBuffer()));
      let row = -1;
      player.onrow = (r) => { row = r; };
      await player.play();
      const deadline = Date.now() + 30_000;
      while (row < 3 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
      player.seek(150);
      const seekDeadline = Date.now() + 30_000;
      while (row < 150 && Date.now() < seekDeadline) await new Promise((r) => setTimeout(r, 20));
      await player.close();
      return row;
    });
    expect(rowReached).toBeGreaterThanOrEqual(150);
  });

  test('through the AudioWorklet the samples are the engine\'s, at 22000 Hz and resampled to 48000 Hz', async ({ page }) => {
    await page.goto('player/');
    const demo = nativeRender(demoSoundcode()).samples!;
    const rendered = await page.evaluate(async () => {
      const { createPlayer } = await import('./index.js');
      const bytes = new Uint8Array(await (await fetch('demo.sc')).arrayBuffer());
      const out: Record<string, number[]> = {};
      for (const rate of [22000, 48000]) {
        const frames = Math.ceil((rate * 22.713) / 4);  // the first quarter
        const context = new OfflineAudioContext(1, frames, rate);
        await createPlayer(bytes, { context });
        out[rate] = Array.from((await context.startRendering()).getChannelData(0));
      }
      return out;
    });
    const at22000 = rendered['22000']!;
    expect(at22000.map((x) => Math.round(x * 32768))).toEqual(Array.from(demo.subarray(0, at22000.length)));
    expect(at22000.every((x, i) => x === demo[i]! / 32768)).toBe(true);
    const resampler = new Resampler(22000, 48000);
    const expected = new Float32Array(rendered['48000']!.length);
    let at = 0;
    resampler.fill(expected, () => (at < demo.length ? demo[at++]! : null));
    expect(rendered['48000']).toEqual(Array.from(expected));
  });

  test('<zub-player> plays a song file through the optional song module', async ({ page }) => {
    await page.goto('player/');
    await page.evaluate(() => {
      const element = document.querySelector('zub-player')!;
      element.setAttribute('src', 'demo.zubsong');
      const heard: number[] = [];
      (window as unknown as { heard: number[] }).heard = heard;
      element.addEventListener('row', (e) => heard.push((e as CustomEvent<number>).detail));
    });
    await page.getByRole('button', { name: 'Play the demo' }).click();
    await expect.poll(() => page.evaluate(() => (window as unknown as { heard: number[] }).heard.length), { timeout: 30_000 }).toBeGreaterThan(2);
    await expect(page.getByRole('button', { name: 'Stop the demo' })).toHaveAttribute('aria-pressed', 'true');
  });

  test('a song the engine refuses, or one that is not there, is said beside the button', async ({ page }) => {
    await page.goto('player/');
    for (const [src, message] of [['cut.sc', 'the file is cut inside its header, after 4 of its 5 bytes'], ['missing.sc', 'missing.sc: 404 Not Found']] as const) {
      await page.evaluate((s) => document.querySelector('zub-player')!.setAttribute('src', s), src);
      await page.getByRole('button', { name: 'Play the demo' }).click();
      await expect(page.getByRole('status')).toHaveText(message);
      await expect(page.getByRole('button', { name: 'Play the demo' })).toHaveAttribute('aria-pressed', 'false');
    }
  });
});
