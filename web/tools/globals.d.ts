// What the benchmarks use of the page's window.zub (web/src/main.ts).
interface Window {
  zub: {
    ready: Promise<void>;
    render(soundcode: Uint8Array): Int16Array;
    load(song: Uint8Array | string): void;
    play(fromRow?: number): Promise<void>;
    stop(): void;
    readonly playing: boolean;
    readonly underruns: number;
    readonly rowsHeard: number;
  };
}
