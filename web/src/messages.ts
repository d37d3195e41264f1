// The message line under the toolbar: what the studio last said. A message
// lapses when it no longer applies: by default at the next change of the
// song (what was copied, a greeting, a setting refused), or, for a message
// about the song opened, once another song takes its place (an undo of
// the open included). A topic lets a part take back what it said (unsay).

export type MessageKind = 'info' | 'error' | '';
export type Lapse = 'edit' | 'song';

export class MessageLine {
  private topic = '';
  private lapse: Lapse = 'edit';
  private song = 0;  // the song it was said of (its keptAs)

  constructor(private readonly element: HTMLElement, private readonly current: () => number) {}

  say(text: string, kind: MessageKind = '', topic = '', lapse: Lapse = 'edit'): void {
    this.element.textContent = text;
    this.element.className = kind;
    this.topic = topic;
    this.lapse = lapse;
    this.song = this.current();
  }

  unsay(topic: string): void {
    if (this.topic === topic) this.say('');
  }

  get text(): string {
    return this.element.textContent ?? '';
  }

  // The song changed: what no longer applies goes.
  songChanged(): void {
    if (this.text !== '' && (this.lapse === 'edit' || this.song !== this.current())) this.say('');
  }
}
