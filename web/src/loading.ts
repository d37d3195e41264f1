// Putting another song in place of the one being edited, as one undo step:
// a structure, or the bytes of a song file, soundcode or a score text
// (their structure found as zub_dump --song finds it).

import type { Engine, SongKind, SongStructure } from './engine.js';
import type { Studio } from './studio.js';

// The largest song the page edits: past it every edit would take long (the
// song file's reader takes songs four times as large and more, and
// zub_build builds them).
export const pageLimits = { positions: 1 << 20, cells: 1 << 24 };

// Why a song is too large for the page, or null: its order positions, its
// patterns' cells, or the cells of its flattening (rows times channels).
export function tooLargeForPage(song: SongStructure): string | null {
  let patternCells = 0, playedCells = 0;
  for (const p of song.patterns) patternCells += p.cells.length;
  for (const index of song.order) playedCells += (song.patterns[index]?.rows ?? 0) * song.channels;
  const what = song.order.length > pageLimits.positions ? `${song.order.length} order positions`
    : patternCells > pageLimits.cells ? `${patternCells} cells in its patterns`
    : playedCells > pageLimits.cells ? `${playedCells} cells as it plays`
    : null;
  return what && `the song is too large for the page (${what}; the page takes up to ${pageLimits.positions} positions and ` +
    `${pageLimits.cells} cells): zub_build builds it`;
}

// The structure of a song file, soundcode or a score text, in one engine
// call; 'any' is a song file or soundcode, by what the bytes are; throws
// the reader's, the finder's or the converter's message. The warnings are
// the converter's.
export function structureOf(engine: Engine, bytes: Uint8Array, kind: SongKind): { song: SongStructure; warnings: string } {
  const opened = engine.openSong(bytes, kind);
  const lines = opened.warnings.map((w) => `line ${w.line}: ${w.message}`);
  const more = opened.warningCount - opened.warnings.length;
  if (more > 0) lines.push(`and ${more} more warning${more === 1 ? '' : 's'}`);
  return { song: opened.song, warnings: lines.join('\n') };
}

// Makes a structure the song being edited, as one undo step (a title
// where it has none); throws the engine's message (and keeps the current
// song) where it is not a song.
export function loadStructure(s: Studio, song: SongStructure, title: string | null, keptAs = Date.now() + Math.random()): void {
  if (title !== null) song = { ...song, title: song.title || title };
  const large = tooLargeForPage(song);
  if (large) throw new Error(large);
  s.engine.flattenSong(song);
  s.transport.stop();
  s.editor.reset();
  s.grid.scrollToTop();
  s.song.replace(song, keptAs);
}

// Bytes put in place of the song; returns what the converter warned.
export function load(s: Studio, bytes: Uint8Array, title: string, kind: SongKind = 'soundcode', keptAs?: number): string {
  const { song, warnings } = structureOf(s.engine, bytes, kind);
  loadStructure(s, song, title, keptAs);
  return warnings;
}
