// The web tests: the engine in node, and the page in Debian's headless
// Chromium (never a downloaded browser), served from build/web by the
// page's own server.

import { defineConfig } from '@playwright/test';
import { existsSync } from 'node:fs';

const port = Number(process.env.ZUB_TEST_PORT ?? '8931');
const chromium = process.env.ZUB_CHROMIUM ?? ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find(existsSync);

export default defineConfig({
  testDir: 'tests',
  testMatch: '**/*.test.ts',
  globalSetup: './tests/global-setup.ts',
  outputDir: '../build/web-test-results',
  timeout: 120_000,
  workers: process.env.CI ? 2 : undefined,
  reporter: [['list']],
  use: {
    baseURL: `http://127.0.0.1:${port}/`,
    browserName: 'chromium',
    launchOptions: {
      executablePath: chromium,
      args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
             '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'],
    },
  },
  webServer: {
    // ZUB_WEB_DIR serves another build of the page (an older one, to see a
    // test fail there).
    command: `node ../build/web-tools/serve.mjs ${process.env.ZUB_WEB_DIR ?? '../build/web'}`,
    url: `http://127.0.0.1:${port}/`,
    env: { ZUB_STUDIO_PORT: String(port) },
    reuseExistingServer: false,
  },
});
