// The studio after one visit with its server gone: it opens, opens a song
// link, loads the demo and plays; a new build is offered with a prompt, not
// swapped in. The page is served from a copy of build/web by a server of
// the test's own, which the test stops and starts.

import { expect, test } from '@playwright/test';
import { type ChildProcess, spawn } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { root } from './fixtures.ts';
import { message, screens, song } from './page-helpers.ts';

const port = Number(process.env.ZUB_TEST_PORT ?? '8931') + 10;
const origin = `http://127.0.0.1:${port}`;

async function serve(dir: string): Promise<ChildProcess> {
  const server = spawn('node', [join(root, 'build', 'web-tools', 'serve.mjs'), dir], {
    env: { ...process.env, ZUB_STUDIO_PORT: String(port) },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  await new Promise((resolve) => server.stdout!.once('data', resolve));
  return server;
}

async function stop(server: ChildProcess): Promise<void> {
  const gone = new Promise((resolve) => server.once('exit', resolve));
  server.kill();
  await gone;
}

test('after one visit the studio opens and plays with its server stopped, and offers a new version', async ({ page }) => {
  const dir = mkdtempSync(join(tmpdir(), 'zub-offline-'));
  let server: ChildProcess | null = null;
  try {
    cpSync(join(root, 'build', 'web'), dir, { recursive: true });
    server = await serve(dir);
    await page.goto(`${origin}/`);
    await page.evaluate(async () => {
      await window.zub.ready;
      await navigator.serviceWorker.ready;
    });
    const manifest = await page.evaluate(async () => (await fetch('manifest.webmanifest')).json() as Promise<{ display: string; icons: unknown[] }>);
    expect(manifest.display).toBe('standalone');
    expect(manifest.icons.length).toBeGreaterThan(1);
    await stop(server);
    server = null;

    // Offline: the page, a link's song, the demo, and playing it.
    const one = Buffer.from(Uint8Array.from([200, 0, 0, 0, 0, 0x90, 0, 0x92, 0])).toString('base64url');
    await page.goto(`${origin}/#sc=${one}`);
    await page.evaluate(() => window.zub.ready);
    expect(await song(page)).toEqual([200, 0, 0, 0, 0, 0x90, 0, 0x92, 0]);
    await page.click('#demo');
    await expect(message(page)).toHaveText('the demo song: press F5 to play it');
    const heard = await page.evaluate(async () => {
      const before = window.zub.rowsHeard;
      await window.zub.play(0);
      const start = performance.now();
      while (window.zub.rowsHeard < before + 3 && performance.now() - start < 10_000) await new Promise((r) => setTimeout(r, 20));
      window.zub.stop();
      return window.zub.rowsHeard - before;
    });
    expect(heard).toBeGreaterThanOrEqual(3);

    // A new build on the server: offered, and taken only on Reload.
    const worker = join(dir, 'sw.js');
    writeFileSync(worker, readFileSync(worker, 'utf8').replace(/const version = "[0-9a-f]+"/, 'const version = "0123456789abcdef"'));
    server = await serve(dir);
    await page.evaluate(async () => (await navigator.serviceWorker.getRegistration())?.update());
    await expect(page.locator('#update-note')).toBeVisible();
    await expect(page.locator('#update-text')).toHaveText('A new version of the studio is ready.');
    await page.screenshot({ path: join(screens, 'update.png') });
    await Promise.all([page.waitForEvent('load'), page.click('#update-reload')]);
    await page.evaluate(() => window.zub.ready);
    expect(await page.evaluate(async () => (await caches.keys()).join(' '))).toBe('zub-studio-0123456789abcdef');
  } finally {
    if (server) await stop(server);
    rmSync(dir, { recursive: true, force: true });
  }
});
