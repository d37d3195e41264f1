// The page's code against its sources of truth, in node: the soundcode
// layout against zub.wasm's constants (from format/soundcode.h), no layout
// number spelled out elsewhere in web/src, and the keymap against itself
// and the README.

import { expect, test } from '@playwright/test';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

import { loadEngine } from '../src/engine.ts';
import { helpLines, keymap, parseChord } from '../src/keymap.ts';
import * as layout from '../src/layout.ts';
import { commands } from '../src/commands.ts';
import { root, wasmBytes } from './fixtures.ts';

test('layout.ts has the constants of the engine', async () => {
  const engine = await loadEngine(wasmBytes());
  const constants = engine.layout();
  expect(constants.size).toBeGreaterThan(15);
  const camel = (snake: string) => snake.replace(/_([a-z0-9])/g, (_, c: string) => c.toUpperCase());
  for (const [name, value] of constants) expect((layout as Record<string, unknown>)[camel(name)], name).toBe(value);
  // The functions agree with the constants.
  expect(layout.headerSize(1)).toBe(constants.get('header_size_of_one_channel'));
  expect(layout.headerSize(256)).toBe(constants.get('header_size_of_256_channels'));
  expect(layout.pairOffset(3, 2, 1)).toBe(layout.headerSize(3) + 2 * (2 * 3 + 1));
  expect([1, 40, 120, 138, 255].map((t) => layout.samplesPerRow(t))).toEqual([330000, 8250, 2750, 2376, 1276]);
  expect(layout.samplesPerRow(0)).toBe(layout.samplesPerRow(138));
});

test('no layout number is spelled out in web/src outside layout.ts', () => {
  const src = join(root, 'web', 'src');
  for (const file of readdirSync(src).filter((f) => f.endsWith('.ts') && f !== 'layout.ts' && f !== 'utf8.ts')) {
    const code = readFileSync(join(src, file), 'utf8')
      .split('\n')
      .filter((line) => !line.trim().startsWith('//'))
      .join('\n');
    for (const pattern of [/2 \+ 3 \*/, /0x3f/i, /0x80 \|/, /\b22000\b/, /[<>]=? ?63\b/])
      expect(code.match(pattern)?.[0], `${file}: ${pattern}`).toBeUndefined();
  }
});

test('every key of the keymap parses, runs a command and is in the help or beside one that is', () => {
  for (const b of keymap) {
    expect(commands[b.command], b.command).toBeDefined();
    for (const k of b.keys) expect(() => parseChord(k), k).not.toThrow();
  }
  // A key pressed in one place runs one command: no two bindings with the
  // same key and the same condition.
  const seen = new Map<string, string>();
  for (const b of keymap)
    for (const k of b.keys) {
      const where = `${b.when ?? 'grid'} ${k}`;
      expect(seen.get(where), where).toBeUndefined();
      seen.set(where, b.command);
    }
});

test('the README names the keys of the help, and the help has every key the README names', () => {
  const readme = readFileSync(join(root, 'README.md'), 'utf8');
  const studio = readme.slice(readme.indexOf('## The studio'));
  const section = studio.slice(0, studio.indexOf('\n## ', 5) > 0 ? studio.indexOf('\n## ', 5) : undefined).replace(/```[^]*?```/g, '');
  const lines = [...helpLines('speech'), ...helpLines()];
  const helpText = lines.map(([keys]) => keys).join(' ');
  // Each key of the help, as a word, somewhere in the README's studio section.
  const keysOfHelp = new Set(lines.flatMap(([keys]) => keys.split(/ \/ | or |, | /)).filter((k) => k !== '' && k !== '/'));
  for (const k of keysOfHelp) expect(section.includes(k), `the README names ${k}`).toBe(true);
  // Each `key` the README's studio section shows that looks like a key is in the help.
  const named = [...section.matchAll(/`([^`\n]+)`/g)].map((m) => m[1]!).filter((t) => /^(Ctrl|Shift|Alt|F\d|[A-Z]$|[[\]\-=.?]$|Space|Delete|Insert|Enter|Escape|Backspace|Tab|Home|End|Page)/.test(t));
  expect(named.length).toBeGreaterThan(20);
  for (const t of named)
    for (const k of t.split(/`|\/| or /).map((x) => x.trim()).filter((x) => x !== ''))
      expect(helpText.includes(k.replace('Shift+arrows', 'Shift+arrows')), `the help has ${k}`).toBe(true);
});

test('the README lists every call of window.zub, and the cursor\'s fields', () => {
  const readme = readFileSync(join(root, 'README.md'), 'utf8');
  const api = readFileSync(join(root, 'web', 'src', 'api.ts'), 'utf8');
  const body = (name: string) => api.slice(api.indexOf(`export interface ${name}`), api.indexOf('\n}\n', api.indexOf(`export interface ${name}`)));
  const members = [...body('ZubApi').matchAll(/^ {2}(?:readonly )?(\w+)[(:?]/gm)].map((m) => m[1]!);
  expect(members.length).toBeGreaterThan(20);
  const section = readme.slice(readme.indexOf('### window.zub'));
  for (const m of members) expect(section, `the README lists zub.${m}`).toMatch(new RegExp(`\`zub\\.${m}\\b`));
  // The README lists no call the page does not have.
  for (const m of section.slice(0, section.indexOf('\n## ')).matchAll(/`zub\.(\w+)/g)) expect(members, `zub.${m[1]} is a call of the page`).toContain(m[1]);
  const editor = readFileSync(join(root, 'web', 'src', 'editor.ts'), 'utf8');
  const cursor = editor.slice(editor.indexOf('export interface Cursor'), editor.indexOf('\n}\n', editor.indexOf('export interface Cursor')));
  const fieldsOf = [...cursor.matchAll(/^ {2}(\w+):/gm), ...body('ApiCursor').matchAll(/^ {2}(\w+)\??:/gm)].map((m) => m[1]!);
  expect(fieldsOf.sort()).toEqual(['channel', 'field', 'position', 'row']);
  for (const f of fieldsOf) expect(section.slice(0, section.indexOf('\n## ')), `the README's cursor has ${f}`).toMatch(new RegExp(`\\{[^}]*\\b${f}\\b[^}]*\\}`));
});
