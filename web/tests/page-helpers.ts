// What the page tests share: opening the studio, reading its song, pressing
// keys, the cells of the new song, and where screenshots go.

import { type Page } from '@playwright/test';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { root } from './fixtures.ts';

export const screens = join(root, 'build', 'web-test-results', 'screens');
mkdirSync(screens, { recursive: true });

export async function studio(page: Page, path = '/'): Promise<void> {
  await page.goto(path);
  await page.evaluate(() => window.zub.ready);
}

export const song = (page: Page) => page.evaluate(() => Array.from(window.zub.song()));
export const message = (page: Page) => page.locator('#message');

// The header of the new song: tempo 120, four channels, no echoes.
export const newHeader = [120, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0];
// Pair of a cell in a four-channel song.
export const pairAt = (bytes: number[], row: number, channel: number) => bytes.slice(14 + 2 * (row * 4 + channel), 16 + 2 * (row * 4 + channel));

export async function press(page: Page, ...keys: string[]): Promise<void> {
  for (const k of keys) await page.keyboard.press(k);
}
