// The message line under the toolbar: what the studio last said. A topic
// lets a part take back what it said once it no longer applies (unsay); a
// message that lapses (a greeting, a setting refused) goes at the next
// change of the song.

export type MessageKind = 'info' | 'error' | '';

export class MessageLine {
  private topic = '';
  private lapses = false;

  constructor(private readonly element: HTMLElement) {}

  say(text: string, kind: MessageKind = '', topic = '', lapses = false): void {
    this.element.textContent = text;
    this.element.className = kind;
    this.topic = topic;
    this.lapses = lapses;
  }

  unsay(topic: string): void {
    if (this.topic === topic) this.say('');
  }

  get text(): string {
    return this.element.textContent ?? '';
  }

  // The song changed: a lapsing message goes.
  songChanged(): void {
    if (this.lapses) this.say('');
  }
}
