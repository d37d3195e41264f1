// The soundcode layout, the one place in the page that knows it (the
// engine's own description is format/soundcode.h; a test compares every
// constant here with the one zub.wasm exports under the same name).
//
// A soundcode file is a header of 2 + 3N bytes (tempo, last channel index,
// then delay, feedback and mix for each of the N channels) followed by rows
// of one (note byte, voice byte) pair per channel.

export const tempoOffset = 0;
export const lastChannelIndexOffset = 1;
export const firstChannelOffset = 2;
export const channelHeaderSize = 3;
// Within a channel's three header bytes (the delay comes first).
export const feedbackOffset = 1;
export const mixOffset = 2;
export const pairSize = 2;

// Note byte.
export const counterResetMask = 0x80;
export const decayMask = 0x40;
export const noteMask = 0x3f;
// Voice byte.
export const glideMask = 0x80;
export const impulseMask = 0x40;
export const resonanceMask = 0x3f;

export const defaultTempo = 138;
export const sampleRate = 22000;
export const samplesPerMillisecond = 22;
export const maxChannels = 256;
export const maxNote = noteMask;
export const maxResonance = resonanceMask;
export const maxRows = 65536;

export function headerSize(channels: number): number {
  return firstChannelOffset + channelHeaderSize * channels;
}
export const headerSizeOfOneChannel = headerSize(1);
export const headerSizeOf256Channels = headerSize(maxChannels);

// Where channel c's delay byte is; feedback and mix follow it.
export function channelOffset(c: number): number {
  return firstChannelOffset + channelHeaderSize * c;
}

// Where the pair of a cell is in a song of that many channels.
export function pairOffset(channels: number, row: number, channel: number): number {
  return headerSize(channels) + pairSize * (row * channels + channel);
}

// The size of a song of whole rows.
export function songSize(channels: number, rows: number): number {
  return headerSize(channels) + pairSize * rows * channels;
}

export function channelCountFromByte(byte: number): number {
  return byte + 1;
}

export function tempoFromByte(byte: number): number {
  return byte === 0 ? defaultTempo : byte;
}

// 60000 / (tempo x 4), in whole milliseconds, as the engine computes it.
export function msPer16th(tempo: number): number {
  return Math.floor(60000 / (tempo * 4));
}

export function samplesPerRow(tempoByte: number): number {
  return samplesPerMillisecond * msPer16th(tempoFromByte(tempoByte));
}
