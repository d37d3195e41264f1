// Starts the page's server on a port for a benchmark and waits until it
// listens.

import { spawn, type ChildProcess } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

export async function startServer(port: number, folder = join(here, '..', 'web')): Promise<ChildProcess> {
  const server = spawn('node', [join(here, 'serve.mjs'), folder], {
    env: { ...process.env, ZUB_STUDIO_PORT: String(port) },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  await new Promise((resolve) => server.stdout!.once('data', resolve));
  return server;
}
