// Writes the list of the page's files and a digest of them all into the
// built service worker (build/web/sw.js), so that the worker keeps exactly
// this build for offline use and a new build is a new worker.
//
//   node build/web-tools/precache.mjs build/web

import { createHash } from 'node:crypto';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const dir = process.argv[2] ?? 'build/web';
const worker = join(dir, 'sw.js');
const kept = (f: string) => f !== 'sw.js' && !f.endsWith('.d.ts') && !f.endsWith('.map') && /\.(html|css|js|wasm|zubsong|svg|png|webmanifest)$/.test(f);
// The page's own files and those of the library it brings (vendor/).
const files = readdirSync(dir, { recursive: true, encoding: 'utf8' })
  .filter((f) => !f.includes('/') || f.startsWith('vendor/'))
  .filter((f) => kept(f.split('/').pop()!)).sort();
const digest = createHash('sha256');
for (const f of files) digest.update(f).update(readFileSync(join(dir, f)));
const source = readFileSync(worker, 'utf8');
if (!source.includes("['PRECACHE_FILES']")) throw new Error(`${worker} has no file list to fill in`);
writeFileSync(worker, source
  .replace("['PRECACHE_FILES']", JSON.stringify(['./', ...files]))
  .replace("'PRECACHE_VERSION'", JSON.stringify(digest.digest('hex').slice(0, 16))));
console.log(`${worker}: ${files.length} files kept for offline use`);
