// What the studio does with files and links: open (button, drop), import
// MIDI, save .sc and .score, export .wav, copy a link, the demo, a new
// song, the recent list, and a song in the address at start-up. Each song
// put in place of another is one undo step (loading.ts).

import { download, largestSong, longLink, readFile, songFromLink, songLink, tooLarge, wavFile } from './files.js';
import { newSong } from './song.js';
import { keptBytes, recentSongs } from './storage.js';
import { load, loadStructure, structureOf, tooLargeForPage } from './loading.js';
import { MidiDialog } from './midi-dialog.js';
import type { Studio } from './studio.js';

const $ = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;
const reason = (e: unknown) => (e instanceof Error ? e.message : String(e));
// The title of a song from a link that has none.
const sharedTitle = 'shared song';

export class FileActions {
  private readonly midi = new MidiDialog();

  constructor(private readonly studio: Studio) {}

  // A song file, soundcode or a score text by its name; a MIDI file asks
  // for the import's options first.
  async open(file: File): Promise<void> {
    const s = this.studio;
    if (/\.midi?$/i.test(file.name)) {
      if (file.size > largestSong) s.messages.say(`${file.name} did not load: ${tooLarge}`, 'error');
      else void this.askMidi(file);
      return;
    }
    try {
      const bytes = await readFile(file);
      const title = file.name.replace(/\.(zubsong|sc|score|txt)$/i, '');
      const kind = /\.zubsong$/i.test(file.name) ? 'song' : /\.(score|txt)$/i.test(file.name) ? 'score' : s.engine.looksLikeSongFile(bytes) ? 'song' : 'soundcode';
      const warnings = load(s, bytes, title, kind);
      s.messages.say(warnings ? `opened ${file.name}, with warnings:\n${warnings}` : `opened ${file.name}`, warnings ? '' : 'info', '', 'song');
    } catch (e) {
      s.messages.say(`${file.name} did not load: ${reason(e)}`, 'error');
    }
  }

  // The dialog of a MIDI file's import, with the parts it finds.
  private async askMidi(file: File): Promise<void> {
    const s = this.studio;
    let bytes: Uint8Array;
    try {
      bytes = await readFile(file);
    } catch (e) {
      s.messages.say(`${file.name} did not load: ${reason(e)}`, 'error');
      return;
    }
    this.midi.ask(file, (options) => this.importMidi(file, options, bytes), (options) => s.engine.midiParts(bytes, options));
  }

  // Imports a MIDI file with zub_import's options, as the song file
  // zub_import writes; the failure's message, or null.
  async importMidi(file: File, options: readonly string[], read?: Uint8Array): Promise<string | null> {
    const s = this.studio;
    try {
      const bytes = read ?? (await readFile(file));
      const imported = s.engine.importMidiSong(bytes, options);
      load(s, new TextEncoder().encode(imported.song), file.name.replace(/\.midi?$/i, ''), 'song');
      s.messages.say(`imported ${file.name}${options.length ? ` (${options.join(' ')})` : ''}: ${imported.summary}`, 'info', '', 'song');
      s.refresh();
      return null;
    } catch (e) {
      return `${file.name} did not import: ${reason(e)}`;
    }
  }

  newSong(): void {
    loadStructure(this.studio, newSong(), null);
    this.studio.messages.say('a new song: 4 channels, one pattern of 64 rows (Ctrl+Z brings the song before back)', 'info', '', 'song');
  }

  async demo(): Promise<void> {
    const s = this.studio;
    try {
      const response = await fetch(new URL('demo.zubsong', import.meta.url).href);
      if (!response.ok) throw new Error(`status ${response.status}`);
      load(s, new Uint8Array(await response.arrayBuffer()), 'demo', 'song');
      s.messages.say('the demo song: press F5 to play it', 'info', '', 'song');
    } catch (e) {
      s.messages.say(`the demo did not load: ${reason(e)}`, 'error');
    }
  }

  // The song file's text of the song, its check line stamped.
  project(): string {
    return this.studio.engine.writeSong(this.studio.checkLine.stamped());
  }

  // The name for files: the title without a file's extension.
  baseName(): string {
    return this.studio.song.title.replace(/\.(sc|score|mid|midi|txt)$/i, '').replace(/[\\/:*?"<>|]+/g, '-').trim() || 'song';
  }

  saveSong(): void {
    download(new TextEncoder().encode(this.project()), `${this.baseName()}.zubsong`, 'text/plain');
  }

  saveSc(): void {
    download(this.studio.song.soundcode(), `${this.baseName()}.sc`, 'application/octet-stream');
  }

  saveScore(): void {
    const text = this.studio.engine.dump(this.studio.song.soundcode());
    download(new TextEncoder().encode(text), `${this.baseName()}.score`, 'text/plain');
  }

  // zub_render's samples, or with normalize those of zub_render --normalize.
  exportWav(): void {
    const s = this.studio;
    try {
      const normalize = $<HTMLInputElement>('normalize').checked;
      const bytes = s.song.soundcode();
      const samples = normalize ? s.engine.renderNormalized(bytes) : s.engine.render(bytes);
      download(wavFile(samples), `${this.baseName()}.wav`, 'audio/wav');
    } catch (e) {
      s.messages.say(`the export failed: ${reason(e)}`, 'error');
    }
  }

  // The MIDI file that zub_render SONG FILE.mid writes.
  exportMidi(): void {
    const s = this.studio;
    try {
      // Named as zub_render names the tracks of the song file: its title and
      // each channel's part.
      const names = { title: s.song.title, channels: s.song.structure.parts.map((p) => p.name) };
      download(s.engine.exportMidi(s.song.soundcode(), names), `${this.baseName()}.mid`, 'audio/midi');
    } catch (e) {
      s.messages.say(`the export failed: ${reason(e)}`, 'error');
    }
  }

  async copyLink(): Promise<void> {
    const s = this.studio;
    const hash = await songLink(this.project());
    history.replaceState(null, '', hash);
    const length = location.href.length;
    const long = length > longLink
      ? `: ${length} characters are too long for most chat messages, so save the song file (.zubsong), which keeps everything, and send it instead`
      : '';
    try {
      await navigator.clipboard.writeText(location.href);
      s.messages.say(`link copied (${length} characters)${long}`, long ? '' : 'info');
    } catch {
      s.messages.say(`the link is in the address bar (${length} characters)${long}`, long ? '' : 'info');
    }
  }

  recent(index: number): void {
    const s = this.studio;
    const r = recentSongs()[index];
    if (!r) return;
    try {
      // The page's own copy: its check line is checked, but a line the
      // edits made out of date goes without a word.
      s.checkLine.keptCopyNext();
      load(s, keptBytes(r), r.name, 'any', r.id);
      s.messages.say(`"${r.name}" is open again (Ctrl+Z brings the song before back)`, 'info', '', 'song');
    } catch (e) {
      s.messages.say(`${r.name} did not load: ${reason(e)}`, 'error');
    }
  }

  // The song in the address, if any: true where the address carried one,
  // loaded or not. The address then lets go of it (the song is kept in the
  // browser from here on). A link's song that is the open song in every
  // line of its file (a reload of the page it was opened in) stays as it
  // is; any other opens in its place, as one undo step.
  async fromLink(hash = location.hash): Promise<boolean> {
    const s = this.studio;
    try {
      const link = await songFromLink(hash);
      if (link === null) return false;
      const found = structureOf(s.engine, link.bytes, link.kind).song;
      const song = { ...found, title: found.title || sharedTitle };
      const large = tooLargeForPage(song);
      if (large) throw new Error(large);
      if (s.engine.writeSong(song) === this.project()) s.messages.say(`"${s.song.title}" is open, as the link has it`, 'info', '', 'song');
      else {
        loadStructure(s, song, sharedTitle);
        s.messages.say('loaded the song from the link', 'info', '', 'song');
      }
    } catch (e) {
      s.messages.say(`the link's song did not load: ${reason(e)}`, 'error');
    }
    history.replaceState(null, '', location.pathname + location.search);
    return true;
  }
}
