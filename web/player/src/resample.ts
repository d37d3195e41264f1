// From the song's 22000 Hz to a rate a browser insists on: linear
// interpolation on an exact grid. Output sample k sits at k × from / to
// input samples; between input samples a and b at the fraction f of the way
// it is (a + (b − a) × f) / 32768, and after the last input sample that
// sample is held. At equal rates it is each input sample / 32768 exactly.

export class Resampler {
  private phase = 0;  // the position past a, in 1/to of an input sample
  private a = 0;
  private b = 0;
  private started = false;
  private ended = false;

  constructor(private readonly from: number, private readonly to: number) {}

  // Fills out from the source, which hands out the next input sample (null
  // after the last); the samples written, fewer once the input has ended.
  fill(out: Float32Array, source: () => number | null): number {
    if (!this.started) {
      const first = source();
      if (first === null) return 0;
      this.started = true;
      this.a = this.b = first;
      this.take(source);
    }
    let k = 0;
    while (k < out.length) {
      while (this.phase >= this.to) {
        if (this.ended) return k;
        this.phase -= this.to;
        this.a = this.b;
        this.take(source);
      }
      out[k++] = (this.a + ((this.b - this.a) * this.phase) / this.to) / 32768;
      this.phase += this.from;
    }
    return k;
  }

  private take(source: () => number | null): void {
    const next = source();
    if (next === null) this.ended = true;
    else this.b = next;
  }
}
