// <zub-player src="song.sc">: a play/stop button for a zub song (soundcode,
// or a song file through the optional song module) in any
// page, operated by mouse, touch and keyboard (Space or Enter on the
// button). The song is fetched and the engine loaded at the first press;
// a failure is shown beside the button. The element fires "row" (detail:
// the row) as each row is heard and "ended" after the last.
//
//   <script type="module" src="zub-player/dist/element.js"></script>
//   <zub-player src="song.sc"></zub-player>

import { type Player, createPlayer, isSongFile } from './index.js';

export class ZubPlayerElement extends HTMLElement {
  private button: HTMLButtonElement;
  private status: HTMLSpanElement;
  private player: Promise<Player> | null = null;

  constructor() {
    super();
    const root = this.attachShadow({ mode: 'open' });
    // A constructed style sheet, which a page's Content-Security-Policy
    // allows where it refuses inline styles.
    const sheet = new CSSStyleSheet();
    sheet.replaceSync(
      ':host{display:inline-flex;align-items:center;gap:.5em;font:inherit}' +
        'button{min-width:5em;min-height:32px;font:inherit;color:#fff;background:#1d4ed8;border:0;border-radius:4px;cursor:pointer}' +
        'button:focus-visible{outline:3px solid #b45309;outline-offset:2px}span:empty{display:none}',
    );
    root.adoptedStyleSheets = [sheet];
    this.button = document.createElement('button');
    this.button.type = 'button';
    this.status = document.createElement('span');
    this.status.setAttribute('role', 'status');
    root.append(this.button, this.status);
    this.button.addEventListener('click', () => void this.toggle());
    this.show(false);
  }

  static get observedAttributes(): string[] {
    return ['src', 'title'];
  }

  attributeChangedCallback(name: string): void {
    if (name === 'src') this.reset();
    this.show(this.button.getAttribute('aria-pressed') === 'true');
  }

  disconnectedCallback(): void {
    this.reset();
  }

  get playing(): boolean {
    return this.button.getAttribute('aria-pressed') === 'true';
  }

  private show(playing: boolean): void {
    this.button.textContent = playing ? 'Stop' : 'Play';
    this.button.setAttribute('aria-pressed', String(playing));
    const name = this.getAttribute('title') ?? this.getAttribute('src') ?? 'song';
    this.button.setAttribute('aria-label', `${playing ? 'Stop' : 'Play'} ${name}`);
  }

  private reset(): void {
    const old = this.player;
    this.player = null;
    this.show(false);
    void old?.then((p) => p.close(), () => {});
  }

  private async toggle(): Promise<void> {
    if (this.playing) {
      (await this.player)?.stop();
      this.show(false);
      return;
    }
    this.status.textContent = '';
    this.show(true);
    try {
      this.player ??= this.open();
      await (await this.player).play();
    } catch (e) {
      this.player = null;
      this.show(false);
      this.status.textContent = (e as Error).message;
    }
  }

  private async open(): Promise<Player> {
    const src = this.getAttribute('src');
    if (!src) throw new Error('no song: give the element a src');
    const response = await fetch(new URL(src, document.baseURI));
    if (!response.ok) throw new Error(`${src}: ${response.status} ${response.statusText}`);
    let bytes: Uint8Array = new Uint8Array(await response.arrayBuffer());
    // A song file goes through the optional song module, loaded only now.
    if (isSongFile(bytes)) {
      const { loadSongReader } = await import('./song.js');
      bytes = (await loadSongReader()).flatten(bytes);
    }
    const player = await createPlayer(bytes);
    player.onrow = (row) => this.dispatchEvent(new CustomEvent('row', { detail: row }));
    player.onended = () => {
      this.show(false);
      this.dispatchEvent(new Event('ended'));
    };
    player.onerror = (message) => {
      this.show(false);
      this.status.textContent = message;
    };
    return player;
  }
}

if (!customElements.get('zub-player')) customElements.define('zub-player', ZubPlayerElement);
