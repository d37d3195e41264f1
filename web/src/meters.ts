// The output's waveform (scope) and each channel's level as played, with
// the muted and soloed channels labelled under their bars.

const colours = { background: '#0a0c0f', wave: '#3fb950', level: '#2f81f7', loud: '#f85149', silenced: '#3a3f47', muted: '#f85149', solo: '#3fb950' };

export class Meters {
  constructor(private readonly scopeCanvas: HTMLCanvasElement, private readonly levelCanvas: HTMLCanvasElement) {}

  // The waveform moves at every row: where the user asks for less motion
  // it is not drawn.
  private readonly still = matchMedia('(prefers-reduced-motion: reduce)');

  scope(samples: Float32Array): void {
    if (this.still.matches) return;
    const canvas = this.scopeCanvas;
    const g = canvas.getContext('2d')!;
    g.fillStyle = colours.background;
    g.fillRect(0, 0, canvas.width, canvas.height);
    g.strokeStyle = colours.wave;
    g.beginPath();
    samples.forEach((v, i) => {
      const x = (i / samples.length) * canvas.width;
      const y = canvas.height / 2 - v * canvas.height * 2;
      if (i === 0) g.moveTo(x, y);
      else g.lineTo(x, y);
    });
    g.stroke();
  }

  // Nothing plays: a flat line and no level on any channel.
  silence(silenced: boolean[], solo: boolean[]): void {
    this.scope(new Float32Array(2));
    this.levels(new Int32Array(silenced.length), silenced, solo);
  }

  // Bars in dB from -60 to 0; a silenced channel's bar is grey and labelled
  // M (muted) or, where it is soloed, S in green.
  levels(peaks: Int32Array, silenced: boolean[], solo: boolean[]): void {
    const canvas = this.levelCanvas;
    const g = canvas.getContext('2d')!;
    g.fillStyle = colours.background;
    g.fillRect(0, 0, canvas.width, canvas.height);
    const width = canvas.width / Math.max(1, peaks.length);
    const labelled = width >= 7;
    const bottom = labelled ? canvas.height - 10 : canvas.height;
    g.font = '9px ui-monospace, monospace';
    g.textAlign = 'center';
    peaks.forEach((peak, c) => {
      const db = peak > 0 ? 20 * Math.log10(peak / 32768) : -60;
      const h = Math.max(0, (db + 60) / 60) * bottom;
      g.fillStyle = silenced[c] ? colours.silenced : db > -6 ? colours.loud : colours.level;
      g.fillRect(c * width + 0.5, bottom - h, Math.max(1, width - 1), h);
      const label = solo[c] ? 'S' : silenced[c] ? 'M' : '';
      if (labelled && label) {
        g.fillStyle = solo[c] ? colours.solo : colours.muted;
        g.fillText(label, c * width + width / 2, canvas.height - 1);
      }
    });
  }
}
