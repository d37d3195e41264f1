// The live region that tells a screen reader what changed (speech.ts
// writes the texts): one polite region outside the canvas. A burst of
// announcements (a key held down, a command that moves and edits) is said
// once, as its last text, a moment after the burst; the same text twice is
// said twice.

// How long a burst may pause and still be one (ms).
const burst = 120;

export class Announcer {
  private pending = '';
  private timer = 0;
  private said = '';

  constructor(private readonly element: HTMLElement) {}

  say(text: string): void {
    if (text === '') return;
    this.pending = text;
    clearTimeout(this.timer);
    this.timer = window.setTimeout(() => this.flush(), burst);
  }

  // What the region says now (or is about to say).
  get text(): string {
    return this.timer ? this.pending : this.said;
  }

  private flush(): void {
    this.timer = 0;
    // A text the region holds already is changed by a no-break space, so
    // that it is said again.
    const text = this.pending === this.said.replace(/\u00a0$/, '') && !this.said.endsWith('\u00a0') ? `${this.pending}\u00a0` : this.pending;
    this.said = text;
    this.element.textContent = text;
  }
}
