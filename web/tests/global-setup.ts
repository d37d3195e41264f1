// Before the web tests: a copy of this build's native programs, which the
// tests compare the engine against, so that a rebuild of build/bin while
// they run (another checkout's script, a developer's make) changes nothing
// under them. The tests find it through ZUB_NATIVE_BIN.

import { copyFileSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const built = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'build', 'bin');

export default function globalSetup(): () => void {
  const copy = mkdtempSync(join(tmpdir(), 'zub-web-bin-'));
  for (const name of readdirSync(built).filter((n) => n.startsWith('zub_'))) copyFileSync(join(built, name), join(copy, name));
  process.env.ZUB_NATIVE_BIN = copy;
  return () => rmSync(copy, { recursive: true, force: true });
}
