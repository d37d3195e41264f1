// Puts the page's one library beside it: the modules of @noble/hashes that
// the built page imports (ES modules that import only one another), with
// the licence, into build/web/vendor/noble-hashes/, and points the built
// modules' imports of '@noble/hashes/...' there, since the page loads its
// modules as they are, without a bundler (an import map would not reach
// the workers).
//
//   node build/web-tools/vendor.mjs build/web

import { copyFileSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const dir = process.argv[2] ?? 'build/web';
const here = dirname(fileURLToPath(import.meta.url));
const library = join(here, '..', '..', 'web', 'node_modules', '@noble', 'hashes');
const into = join(dir, 'vendor', 'noble-hashes');
const bare = /from '@noble\/hashes\/([\w-]+\.js)'/g;
// An import or export statement's module (comments show imports too).
const statement = /^(?:import|export)\b[^;]*? from '([^']+)'/gm;

mkdirSync(into, { recursive: true });
const wanted: string[] = [];
for (const file of readdirSync(dir).filter((f) => f.endsWith('.js'))) {
  const source = readFileSync(join(dir, file), 'utf8');
  const imports = [...source.matchAll(bare)];
  if (imports.length === 0) continue;
  for (const m of imports) wanted.push(m[1]!);
  writeFileSync(join(dir, file), source.replace(bare, "from './vendor/noble-hashes/$1'"));
}
const copied = new Set<string>();
while (wanted.length > 0) {
  const file = wanted.pop()!;
  if (copied.has(file)) continue;
  const source = readFileSync(join(library, file), 'utf8');
  for (const [, module] of source.matchAll(statement)) {
    if (!module!.startsWith('./')) throw new Error(`${file} imports ${module}: it cannot be served as it is`);
    wanted.push(module!.slice(2));
  }
  copyFileSync(join(library, file), join(into, file));
  copied.add(file);
}
copyFileSync(join(library, 'LICENSE'), join(into, 'LICENSE'));
console.log(`${into}: ${[...copied].sort().join(' ')}`);
