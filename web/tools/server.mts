// Starts the page's server on a port for a benchmark and waits until it
// listens.

import { spawn, type ChildProcess } from 'node:child_process';
import { createServer } from 'node:net';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

// A port for a benchmark's server: ZUB_TEST_PORT plus offset where it is
// set (each engineer has ports of their own), else one the system finds
// free.
export async function benchmarkPort(offset: number): Promise<number> {
  if (process.env.ZUB_TEST_PORT) return Number(process.env.ZUB_TEST_PORT) + offset;
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const address = probe.address();
      probe.close(() => resolve(typeof address === 'object' && address ? address.port : 0));
    });
  });
}

export async function startServer(port: number, folder = join(here, '..', 'web')): Promise<ChildProcess> {
  const server = spawn('node', [join(here, 'serve.mjs'), folder], {
    env: { ...process.env, ZUB_STUDIO_PORT: String(port) },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  await new Promise((resolve) => server.stdout!.once('data', resolve));
  return server;
}
