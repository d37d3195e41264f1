// The engine in the page, in headless Chromium: window.zub against the
// native programs of the same build, and an AudioWorklet playing the
// engine's rows in an OfflineAudioContext at 22000 Hz.

import { expect, test, type Page } from '@playwright/test';

import {
  conformanceSongs,
  exampleSongs,
  generatedScores,
  generatedSongs,
  nativeConvert,
  nativeDump,
  nativeRender,
  scores,
  type Named,
} from './fixtures.ts';

type Outcome = { samples?: number[]; bytes?: number[]; text?: string; message?: string };

async function openPage(page: Page): Promise<void> {
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const response = await page.goto('/');
  expect(response?.headers()['content-security-policy']).toContain("script-src 'self' 'wasm-unsafe-eval'");
  await page.evaluate(() => window.zub.ready);
  await expect(page.locator('#message')).not.toHaveClass('error');
  expect(errors).toEqual([]);
}

// Runs one of window.zub's functions on every input inside the page.
async function inPage(page: Page, what: 'render' | 'convert' | 'dump', inputs: Named[]): Promise<Outcome[]> {
  return page.evaluate(
    ([what, inputs]) =>
      inputs.map((input) => {
        const bytes = Uint8Array.from(input);
        try {
          if (what === 'render') return { samples: Array.from(window.zub.render(bytes)) };
          if (what === 'convert') return { bytes: Array.from(window.zub.convert(bytes)) };
          return { text: window.zub.dump(bytes) };
        } catch (e) {
          if (!(e instanceof window.zub.EngineError)) throw e;
          return { message: e.message };
        }
      }),
    [what, inputs.map((i) => Array.from(i.bytes))] as const,
  );
}

test.beforeEach(async ({ page }) => openPage(page));

test('window.zub.render gives zub_render\'s samples and messages', async ({ page }) => {
  const songs = [...conformanceSongs(), ...exampleSongs(), ...generatedSongs(200, 11)];
  const outcomes = await inPage(page, 'render', songs);
  songs.forEach((song, i) => {
    const expected = nativeRender(song.bytes);
    const got = outcomes[i];
    expect(got.message, song.name).toBe(expected.message);
    if (expected.samples) expect(Int16Array.from(got.samples ?? []), song.name).toEqual(expected.samples);
  });
});

test('window.zub.convert and dump give zub_convert\'s bytes and zub_dump\'s text', async ({ page }) => {
  const texts = [...scores(), ...generatedScores(200, 12)];
  const converted = await inPage(page, 'convert', texts);
  texts.forEach((score, i) => {
    const expected = nativeConvert(score.bytes);
    expect(converted[i].message, score.name).toBe(expected.message);
    if (expected.bytes) expect(Uint8Array.from(converted[i].bytes ?? []), score.name).toEqual(expected.bytes);
  });
  const songs = [...conformanceSongs(), ...generatedSongs(200, 13)];
  const dumped = await inPage(page, 'dump', songs);
  songs.forEach((song, i) => expect(dumped[i].text, song.name).toBe(nativeDump(song.bytes)));
});

test('an AudioWorklet fed by the engine plays the rendered samples', async ({ page }) => {
  for (const name of ['four-random.sc', 'glide-decay.sc', 'mid-row-end.sc']) {
    const song = conformanceSongs().find((s) => s.name === name)!;
    const expected = nativeRender(song.bytes).samples!;
    const played = await page.evaluate(
      async ([bytes, frames]) => {
        const context = new OfflineAudioContext(1, frames, 22000);
        await context.audioWorklet.addModule('worklet.js');
        const node = new AudioWorkletNode(context, 'zub-player', { outputChannelCount: [1] });
        node.connect(context.destination);
        const ready = new Promise<void>((resolve, reject) => {
          node.port.onmessage = (event: MessageEvent<{ type: string; message?: string }>) => {
            if (event.data.type === 'ready') resolve();
            if (event.data.type === 'error') reject(new Error(event.data.message));
          };
        });
        node.port.postMessage({ type: 'song', module: window.zub.module, song: Uint8Array.from(bytes) });
        await ready;
        const buffer = await context.startRendering();
        return Array.from(buffer.getChannelData(0), (v) => Math.round(v * 32768));
      },
      [Array.from(song.bytes), expected.length + 256] as const,
    );
    expect(Int16Array.from(played.slice(0, expected.length)), name).toEqual(expected);
    expect(played.slice(expected.length).every((v) => v === 0), `${name}: silence after the end`).toBe(true);
  }
});
