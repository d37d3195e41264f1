// The WebAssembly engine's speed beside the native engine's, on the native
// benchmark's songs: ns per channel-sample in node and in headless Chromium,
// and their ratio to native (above 1: slower than native).
//
//   node build/web-tools/bench.mjs SONGS_DIR NATIVE_JSON
//
// SONGS_DIR holds the songs that render_bench --write-songs writes;
// NATIVE_JSON is render_bench's --benchmark_format=json output.

import { readFileSync, readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { benchmarkPort, startServer } from './server.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..');
const [songsDir, nativeJson] = process.argv.slice(2);
const minSeconds = 0.5;
// Renders before the timed ones: the engines first run a module's code
// from a quick baseline compiler and swap in the optimized code as it
// comes, which the first song would otherwise pay for.
const warmUpSeconds = 0.3;

interface Song {
  name: string;
  bytes: Uint8Array;
  channels: number;
}

const songs: Song[] = readdirSync(songsDir)
  .filter((f) => f.endsWith('.sc'))
  .map((f) => {
    const bytes = new Uint8Array(readFileSync(join(songsDir, f)));
    return { name: f.replace(/\.sc$/, '').replace(/-/g, '/'), bytes, channels: bytes[1] + 1 };
  });

const native = new Map<string, number>();
for (const b of JSON.parse(readFileSync(nativeJson, 'utf8')).benchmarks as { name: string; ns_per_chsample: number }[])
  native.set(b.name, b.ns_per_chsample);

// The same loop in node and in the page: render for warm-up seconds,
// then until minSeconds have passed, then ns per channel-sample.
type Timed = (render: (b: Uint8Array) => Int16Array, bytes: Uint8Array, channels: number, seconds: number, warmUp: number) => number;
const timeRenders: Timed = (render, bytes, channels, seconds, warmUp) => {
  for (const warm = performance.now(); performance.now() - warm < warmUp * 1000; ) render(bytes);
  let channelSamples = 0;
  const start = performance.now();
  while (performance.now() - start < seconds * 1000) channelSamples += render(bytes).length * channels;
  return ((performance.now() - start) * 1e6) / channelSamples;
};

async function inNode(): Promise<Map<string, number>> {
  const { loadEngine } = await import(pathToFileURL(join(root, 'build', 'web', 'engine.js')).href);
  const engine = await loadEngine(readFileSync(join(root, 'build', 'web', 'zub.wasm')));
  const times = new Map<string, number>();
  for (const s of songs) times.set(s.name, timeRenders((b) => engine.render(b), s.bytes, s.channels, minSeconds, warmUpSeconds));
  return times;
}

async function inChromium(): Promise<Map<string, number>> {
  const require = createRequire(join(root, 'web', 'package.json'));
  const { chromium } = require('playwright-core') as typeof import('playwright-core');
  const port = await benchmarkPort(2);
  const server = await startServer(port);
  const browser = await chromium.launch({
    executablePath: process.env.ZUB_CHROMIUM ?? '/usr/bin/chromium',
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'],
  });
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${port}/`);
    await page.evaluate(() => window.zub.ready);
    const times = new Map<string, number>();
    for (const s of songs) {
      // The same loop as timeRenders, written out for the page.
      const ns = await page.evaluate(
        ([list, channels, seconds, warmUp]) => {
          const bytes = Uint8Array.from(list);
          for (const warm = performance.now(); performance.now() - warm < warmUp * 1000; ) window.zub.render(bytes);
          let channelSamples = 0;
          const start = performance.now();
          while (performance.now() - start < seconds * 1000) channelSamples += window.zub.render(bytes).length * channels;
          return ((performance.now() - start) * 1e6) / channelSamples;
        },
        [Array.from(s.bytes), s.channels, minSeconds, warmUpSeconds] as const,
      );
      times.set(s.name, ns);
    }
    return times;
  } finally {
    await browser.close();
    server.kill();
  }
}

const node = await inNode();
const page = await inChromium();
const rows = songs.map((s) => s.name).sort();
const pad = (t: string, n: number) => t.padEnd(n);
console.log(`${pad('song', 30)} ${pad('native', 8)} ${pad('node', 8)} ${pad('chromium', 9)} node/native chromium/native`);
for (const name of rows) {
  const n = native.get(name) ?? NaN, a = node.get(name)!, b = page.get(name)!;
  console.log(`${pad(name, 30)} ${pad(n.toFixed(2), 8)} ${pad(a.toFixed(2), 8)} ${pad(b.toFixed(2), 9)} ${pad((a / n).toFixed(2), 11)} ${(b / n).toFixed(2)}`);
}
