// zub_studio, the installed studio's own server, with a real browser: the
// page it serves runs, and the song given on its command line opens in it
// through the address the server leads to.

import { expect, test } from '@playwright/test';
import { type ChildProcess, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { native, root } from './fixtures.ts';

// Starts zub_studio on a free port with the built page; its address.
async function startStudio(file: string): Promise<{ server: ChildProcess; address: string }> {
  const server = spawn(join(root, 'build', 'bin', 'zub_studio'), ['--no-browser', '--port', '0', file], {
    env: { ...process.env, ZUB_STUDIO_DIR: join(root, 'build', 'web') },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let printed = '';
  await new Promise<void>((resolve, reject) => {
    server.stdout!.on('data', (chunk: Buffer) => {
      printed += chunk.toString();
      if (printed.split('\n').length > 2) resolve();
    });
    server.on('exit', (code) => reject(new Error(`zub_studio ended (${code}): ${printed}`)));
  });
  const address = /^zub studio: (http:\/\/127\.0\.0\.1:\d+\/)$/m.exec(printed)![1]!;
  expect(printed).toContain(`${file}: ${address}open\n`);
  return { server, address };
}

test('zub_studio serves the page, and the song of its command line opens in it', async ({ page }) => {
  const dir = mkdtempSync(join(tmpdir(), 'zub-studio-'));
  try {
    const text = readFileSync(join(root, 'examples', 'demo.zubsong'), 'utf8').replace(/^tempo /m, 'title Opened by zub_studio\ntempo ');
    writeFileSync(join(dir, 'night.zubsong'), text);
    const soundcode = native('zub_build', new TextEncoder().encode(text), ['IN', 'OUT.sc']).outSc!;
    writeFileSync(join(dir, 'night.sc'), soundcode);
    for (const [file, check] of [
      ['night.zubsong', async () => expect(await page.evaluate(() => window.zub.project())).toContain('title Opened by zub_studio')],
      ['night.sc', async () => expect(await page.evaluate(() => Array.from(window.zub.song()))).toEqual(Array.from(soundcode))],
    ] as const) {
      const { server, address } = await startStudio(join(dir, file));
      try {
        await page.goto(`${address}open`);
        await page.evaluate(() => window.zub.ready);
        await check();
        // The address is the page's own again once the song is in.
        await expect.poll(() => page.evaluate(() => location.hash)).toBe('');
        expect(new URL(page.url()).pathname).toBe('/');
      } finally {
        server.kill();
      }
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
