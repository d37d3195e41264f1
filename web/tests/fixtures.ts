// What the web tests compare against: the native programs of this build,
// the conformance songs and scores, the examples, and generated soundcode
// files (some cut short) from a seeded generator.

import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
// The native programs as they were when the tests started (global-setup.ts).
export const bin = process.env.ZUB_NATIVE_BIN ?? join(root, 'build', 'bin');
export const conformance = join(root, 'tests', 'conformance');
export const examples = join(root, 'examples');

export interface Native {
  status: number;
  stdout: Buffer;
  stderr: string;
}

// Runs one of the native programs with a file holding the given bytes as
// its input (its name passed where the arguments say "IN").
export function native(program: string, input: Uint8Array, args: string[] = ['IN']): Native & { inPath: string; out?: Buffer; outSc?: Buffer; outMid?: Buffer } {
  const dir = mkdtempSync(join(tmpdir(), 'zub-web-'));
  try {
    const file = join(dir, 'in');
    writeFileSync(file, input);
    const argv = args.map((a) => (a === 'IN' ? file : a === 'OUT' ? join(dir, 'out') : a === 'OUT.sc' ? join(dir, 'out.sc') : a === 'OUT.mid' ? join(dir, 'out.mid') : a));
    const r = spawnSync(join(bin, program), argv, { maxBuffer: 1 << 28 });
    const read = (name: string): Buffer | undefined => {
      try {
        return readFileSync(join(dir, name));
      } catch {
        return undefined;
      }
    };
    return { status: r.status ?? 128, stdout: r.stdout, stderr: r.stderr.toString(), inPath: file, out: read('out'), outSc: read('out.sc'), outMid: read('out.mid') };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The samples zub_render writes for a soundcode file ("-": raw on standard
// output), or its message without the file's name before it (the engine in
// the page has no file name to give).
export function nativeRender(soundcode: Uint8Array): { samples?: Int16Array; message?: string } {
  const r = native('zub_render', soundcode, ['IN', '-']);
  if (r.status !== 0) {
    const message = r.stderr.trim();
    return { message: message.startsWith(`${r.inPath}: `) ? message.slice(r.inPath.length + 2) : message };
  }
  const b = r.stdout;
  return { samples: new Int16Array(b.buffer.slice(b.byteOffset, b.byteOffset + b.length)) };
}

export function nativeConvert(score: Uint8Array): { bytes?: Uint8Array; message?: string } {
  const r = native('zub_convert', score, ['IN', 'OUT']);
  if (r.status !== 0) return { message: r.stderr.trim().split('\n').pop() };
  return { bytes: new Uint8Array(r.out ?? []) };
}

export function nativeDump(soundcode: Uint8Array): string {
  return native('zub_dump', soundcode).stdout.toString();
}

export const wasmBytes = (): Buffer => readFileSync(join(root, 'build', 'web', 'zub.wasm'));

export interface Named {
  name: string;
  bytes: Uint8Array;
}

export function conformanceSongs(): Named[] {
  return readdirSync(conformance)
    .filter((f) => f.endsWith('.sc'))
    .map((f) => ({ name: f, bytes: new Uint8Array(readFileSync(join(conformance, f))) }));
}

export function scores(): Named[] {
  const fromConformance = readdirSync(conformance)
    .filter((f) => f.endsWith('.score'))
    .map((f) => ({ name: f, bytes: new Uint8Array(readFileSync(join(conformance, f))) }));
  const fromExamples = readdirSync(examples)
    .filter((f) => f.endsWith('.score'))
    .map((f) => ({ name: f, bytes: new Uint8Array(readFileSync(join(examples, f))) }));
  return [...fromConformance, ...fromExamples];
}

// The examples converted by the native converter.
export function exampleSongs(): Named[] {
  return scores()
    .filter((s) => !s.name.startsWith('convert-'))
    .map((s) => ({ name: s.name.replace(/\.score$/, '.sc'), bytes: nativeConvert(s.bytes).bytes ?? new Uint8Array() }));
}

// A small deterministic generator (xorshift32).
export class Random {
  constructor(private state: number) {}
  next(): number {
    let x = this.state;
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    this.state = x >>> 0;
    return this.state;
  }
  below(n: number): number {
    return this.next() % n;
  }
}

// Short songs of every kind: fast tempos (so each stays small), one to six
// channels, any echo, any row bytes; every fourth one cut at a random byte,
// which may fall inside the header or inside a pair.
export function generatedSongs(count: number, seed = 1): Named[] {
  const r = new Random(seed);
  const songs: Named[] = [];
  for (let i = 0; i < count; ++i) {
    const channels = 1 + r.below(6);
    const bytes: number[] = [200 + r.below(56), channels - 1];
    for (let c = 0; c < channels; ++c) bytes.push(r.below(4), r.below(256), r.below(256));
    const rows = r.below(6);
    for (let row = 0; row < rows * channels * 2; ++row) bytes.push(r.below(256));
    const cut = i % 4 === 3 ? r.below(bytes.length + 1) : bytes.length;
    songs.push({ name: `generated-${i}`, bytes: Uint8Array.from(bytes.slice(0, cut)) });
  }
  return songs;
}

// Score texts around the converter's edges: headers of every size, flags
// other than 0 and 1, values that set flag bits, carriage returns, NULs,
// tokens of six and seven characters, a last number without a separator.
export function generatedScores(count: number, seed = 2): Named[] {
  const r = new Random(seed);
  const pieces = ['0', '1', '2', '10', '1x', '63', '64', '128', '255', '300', '-1', '\r', '1\r', 'x', '123456', '1234567', '\0', '00001'];
  const separators = [' ', '\t', '\n', '  ', '\n\n'];
  const out: Named[] = [];
  for (let i = 0; i < count; ++i) {
    const tokens = [String(r.below(256)), String(1 + r.below(4))];
    const n = r.below(60);
    for (let t = 0; t < n; ++t) tokens.push(pieces[r.below(pieces.length)]);
    let text = '';
    for (const t of tokens) text += t + separators[r.below(separators.length)];
    if (r.below(3) === 0) text = text.trimEnd();
    out.push({ name: `score-${i}`, bytes: Uint8Array.from(Buffer.from(text, 'latin1')) });
  }
  return out;
}
