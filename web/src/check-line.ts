// The song file's check line in the studio (man zub-song(5)): the SHA-256
// of the song's flattening and of its samples, as the song was stamped.
//
// When a song is opened, it is shown first and checked after: where its
// flattening is the one stamped, the render worker hashes its samples, and
// a quiet "exact" mark with the hash's first digits says they are the
// stamped ones; where they are not, this engine renders the song otherwise
// than the one that stamped it, and the message line says so (the song
// stays open). A flattening of another hash means that the song was
// edited since it was stamped: a word of warning, except for the songs kept
// in the browser (the one back after a reload, those of the recent list),
// which the page itself wrote. Every save and link stamps
// the song afresh (zub.project() included), but a line this engine refused
// is written as it stood while the song is still the one it refused, so
// that only zub_build --stamp accepts the new sound.

import type { Engine, SongCheck, SongStructure } from './engine.js';
import { samplesHashNow, soundcodeHash } from './exact.js';
import type { MessageLine } from './messages.js';
import type { Song, SongChange } from './song.js';

// The samples' hashes found last, by the soundcode's hash, so that saving
// an unchanged song renders nothing.
const remembered = 8;

export class CheckLine {
  private checkedAs = Number.NaN;  // the keptAs of the song checked last
  private request = 0;             // the check in flight, or the last
  private exactSoundcode: Uint8Array | null = null;  // the song's, where found exact: the mark holds while it plays this
  private refused: SongCheck | null = null;          // a line this engine refused
  private readonly samples = new Map<string, string>();
  private keptCopy = false;  // the next song put in place is one the page kept

  // hashSamples hashes a song's samples off the page's thread; mark is the
  // quiet element that says a song is exact.
  constructor(
    private readonly engine: Engine,
    private readonly song: Song,
    private readonly messages: MessageLine,
    private readonly mark: HTMLElement,
    private readonly hashSamples: (soundcode: Uint8Array) => Promise<string>,
  ) {
    song.onChange.push((change) => this.changed(change));
  }

  // What the mark says: "exact" and the first digits of the samples' hash
  // while the song sounds as the one checked and found exact, else "".
  get exact(): string {
    return this.mark.hidden ? '' : this.mark.textContent ?? '';
  }

  // The next song put in place is the page's own copy (from the recent
  // list).
  keptCopyNext(): void {
    this.keptCopy = true;
  }

  // The song as it is saved: its check line stamped anew.
  stamped(): SongStructure {
    const song = this.song.structure;
    const soundcode = this.song.soundcode();
    const hash = soundcodeHash(soundcode);
    if (song.check !== null && song.check === this.refused && hash === song.check.soundcode) return song;
    let samples = this.samples.get(hash);
    if (samples === undefined) {
      samples = samplesHashNow(this.engine, soundcode);
      this.remember(hash, samples);
    }
    return { ...song, check: { soundcode: hash, samples, comments: song.check?.comments ?? [] } };
  }

  private changed(change: SongChange): void {
    if (change === 'reset' || this.song.keptAs !== this.checkedAs) {
      this.checkedAs = this.song.keptAs;
      this.check(change === 'reset' || this.keptCopy);
    } else if (this.exactSoundcode !== null) {
      // An edit that leaves the sound as it was (a name, an edit undone)
      // keeps the mark, or brings it back.
      this.mark.hidden = !sameBytes(this.song.soundcode(), this.exactSoundcode);
    }
    this.keptCopy = false;
  }

  // Checks the song that has just been put in place (after the message
  // that opened it, which this one follows).
  private check(kept: boolean): void {
    const request = ++this.request;
    this.showMark(null);
    const song = this.song.structure;
    const check = song.check;
    if (check === null) return;
    const soundcode = this.song.soundcode();
    if (soundcodeHash(soundcode) !== check.soundcode) {
      // Said beside what the opening said.
      const warning = `"${song.title}": the check line is out of date: the song was edited since it was stamped (saving stamps it again)`;
      if (!kept) queueMicrotask(() => this.messages.say(`${this.messages.text}\n${warning}`.trim(), '', '', 'song'));
      return;
    }
    this.hashSamples(soundcode).then((samples) => {
      this.remember(check.soundcode, samples);
      if (request !== this.request) return;
      if (samples === check.samples) {
        this.showMark(soundcode, samples);
        return;
      }
      this.refused = check;
      this.messages.say(`"${song.title}": this song renders to samples sha256 ${samples}, not the ${check.samples} it was stamped with`, 'error', '', 'song');
    }, (e: unknown) => {
      if (request === this.request) this.messages.say(`"${song.title}" could not be checked: ${e instanceof Error ? e.message : String(e)}`, 'error', '', 'song');
    });
  }

  private showMark(soundcode: Uint8Array | null, samples = ''): void {
    this.exactSoundcode = soundcode;
    this.mark.hidden = soundcode === null;
    this.mark.textContent = soundcode === null ? '' : `exact ${samples.slice(0, 8)}`;
    this.mark.title = soundcode === null ? '' : `The samples are those the song was stamped with: sha256 ${samples}`;
  }

  private remember(soundcode: string, samples: string): void {
    this.samples.delete(soundcode);
    this.samples.set(soundcode, samples);
    if (this.samples.size > remembered) this.samples.delete(this.samples.keys().next().value!);
  }
}

function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}
