// The studio's speed in headless Chromium: the time from pressing play to
// the first sample, the time to load a 256-channel 2000-row song, the frame
// times while scrolling it, and the underruns while playing the demo for 60
// seconds, four-channel songs at tempo 40 and 120 and a 64-channel song for
// 20 each, with the browser pinned to one core (taskset) where that is
// possible.
//
//   node build/web-tools/studio-bench.mjs [PAGE_DIR]
//
// PAGE_DIR is the built page to measure (build/web by default), so that two
// builds can be measured one after the other in one run.

import { spawnSync } from 'node:child_process';
import { chmodSync, mkdtempSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { benchmarkPort, startServer } from './server.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..');
const require = createRequire(join(root, 'web', 'package.json'));
const { chromium } = require('playwright-core') as typeof import('playwright-core');
const browserPath = process.env.ZUB_CHROMIUM ?? '/usr/bin/chromium';

// Chromium on one core: a wrapper that starts it under taskset.
function pinnedBrowser(): string {
  if (spawnSync('taskset', ['-c', '0', 'true']).status !== 0) return browserPath;
  const dir = mkdtempSync(join(tmpdir(), 'zub-bench-'));
  const wrapper = join(dir, 'chromium-on-one-core');
  writeFileSync(wrapper, `#!/bin/sh\nexec taskset -c 0 ${browserPath} "$@"\n`);
  chmodSync(wrapper, 0o755);
  return wrapper;
}

async function main(): Promise<void> {
  const port = process.env.ZUB_STUDIO_PORT ? Number(process.env.ZUB_STUDIO_PORT) : await benchmarkPort(3);
  const server = await startServer(port, process.argv[2]);
  const browser = await chromium.launch({
    executablePath: pinnedBrowser(),
    args: ['--autoplay-policy=no-user-gesture-required', '--disable-background-networking', '--no-first-run'],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
    await page.goto(`http://127.0.0.1:${port}/`);
    await page.evaluate(() => window.zub.ready);

    const firstSample = await page.evaluate(async () => {
      window.zub.load('138 4 0 0 0 0 0 0 0 0 0 0 0 0\n' + '1 0 33 0 0 0   1 0 37 0 0 0   1 0 40 0 0 0   1 0 45 0 0 0\n'.repeat(64));
      const times: number[] = [];
      for (let i = 0; i < 5; ++i) {
        const heard = window.zub.rowsHeard;
        const start = performance.now();
        await window.zub.play(0);
        while (window.zub.rowsHeard === heard) await new Promise((r) => setTimeout(r, 1));
        times.push(performance.now() - start);
        window.zub.stop();
        await new Promise((r) => setTimeout(r, 100));
      }
      return times;
    });
    console.log(`play to first sample: ${firstSample.map((t) => t.toFixed(1)).join(', ')} ms (first, then warm)`);

    const load = await page.evaluate(async () => {
      const channels = 256, rows = 2000;
      const bytes = new Uint8Array(2 + 3 * channels + rows * channels * 2);
      bytes[0] = 140;
      bytes[1] = channels - 1;
      for (let i = 2 + 3 * channels; i < bytes.length; i += 2) {
        bytes[i] = 0x80 | (1 + ((i * 7) % 63));
        bytes[i + 1] = (i * 13) % 64;
      }
      const start = performance.now();
      window.zub.load(bytes);
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return performance.now() - start;
    });
    console.log(`load of a 256-channel 2000-row song (to its first frame): ${load.toFixed(1)} ms`);

    const frames = await page.evaluate(async () => {
      const grid = document.getElementById('grid')!;
      const deltas: number[] = [];
      let last = performance.now();
      for (let i = 0; i < 240; ++i) {
        grid.scrollTop += 37;
        grid.scrollLeft += i % 2 === 0 ? 29 : 0;
        await new Promise((r) => requestAnimationFrame(r));
        const now = performance.now();
        deltas.push(now - last);
        last = now;
      }
      deltas.sort((a, b) => a - b);
      const mean = deltas.reduce((a, b) => a + b, 0) / deltas.length;
      return { mean, p95: deltas[Math.floor(deltas.length * 0.95)], max: deltas[deltas.length - 1] };
    });
    console.log(`frame time scrolling it: mean ${frames.mean.toFixed(1)} ms, 95th percentile ${frames.p95.toFixed(1)} ms, worst ${frames.max.toFixed(1)} ms`);

    const underruns = async (what: string, seconds: number, load: () => Promise<void>) => {
      await load();
      const counted = await page.evaluate(async (s) => {
        const before = window.zub.underruns;
        const end = performance.now() + s * 1000;
        while (performance.now() < end) {
          if (!window.zub.playing) await window.zub.play(0);
          await new Promise((r) => setTimeout(r, 50));
        }
        window.zub.stop();
        return window.zub.underruns - before;
      }, seconds);
      console.log(`underruns in ${seconds} s of ${what}, one core: ${counted}`);
    };
    await underruns('the demo', 60, async () => {
      await page.click('#demo');
      await page.waitForFunction(() => document.getElementById('song-name')?.textContent === 'demo');
    });
    // Slow rows are the hard case for rendering ahead: a row at tempo 40 is
    // 375 ms of samples.
    for (const tempo of [40, 120])
      await underruns(`a four-channel song at tempo ${tempo}`, 20, () =>
        page.evaluate((t) => {
          const row = '1 0 33 0 0 0   1 0 37 0 1 5   0 1 40 0 0 20   1 0 21 0 0 63\n';
          window.zub.load(`${t} 4 2 90 60 1 40 40 0 0 0 3 100 100\n` + row.repeat(64));
        }, tempo));
    await underruns('a 64-channel song', 20, () =>
      page.evaluate(() => {
        const channels = 64, rows = 256;
        const bytes = new Uint8Array(2 + 3 * channels + rows * channels * 2);
        bytes[0] = 138;
        bytes[1] = channels - 1;
        for (let c = 0; c < channels; ++c) bytes.set([1 + (c % 4), 60 + c, 40 + c], 2 + 3 * c);
        for (let i = 2 + 3 * channels; i < bytes.length; i += 2) {
          bytes[i] = 0x80 | (1 + ((i * 5) % 63));
          bytes[i + 1] = ((i * 3) % 64) | (i % 4 === 0 ? 0x40 : 0);
        }
        window.zub.load(bytes);
      }));
  } finally {
    await browser.close();
    server.kill();
  }
}

await main();
