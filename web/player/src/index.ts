// zub-player: the zub engine for web pages and node.
//
//   import { loadEngine, createPlayer } from 'zub-player';
//   const samples = (await loadEngine()).render(soundcode);   // Int16Array, 22000 Hz
//   const player = await createPlayer(soundcode);             // in a browser
//   await player.play();
//
// The <zub-player> element is in 'zub-player/element'.

export { EngineError, Song, type Engine, isSongFile, loadEngine, sampleRate } from './engine.js';
export { type Player, type PlayerOptions, createPlayer } from './player.js';
export { Resampler } from './resample.js';
