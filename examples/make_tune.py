#!/usr/bin/env python3
"""Writes examples/tune.mid, a short tune of our own as a Standard MIDI File,
for trying zub_import:

    python3 examples/make_tune.py
    zub_import --echo 2,90,60 examples/tune.mid examples/tune.score

Format 1 at 112 beats per minute, 480 ticks per quarter note, eight bars:
track 1 holds the tempo and a melody (MIDI channel 1), track 2 three-note
chords (channel 2), track 3 a drum pattern (channel 10), each named. Imported, the
song has five channels: the melody, the three voices of the chords and the
drums.
"""

import os
import struct

TICKS = 480          # per quarter note
EIGHTH = TICKS // 2


def variable(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def track(events):
    """events: (tick, bytes) in any order; written sorted, as deltas."""
    data = b""
    now = 0
    for tick, message in sorted(events, key=lambda e: (e[0], e[1][0] & 0xF0 != 0x80)):
        data += variable(tick - now) + message
        now = tick
    data += variable(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + data


def note(channel, key, start, length, velocity=96):
    return [(start, bytes([0x90 | channel, key, velocity])),
            (start + length, bytes([0x80 | channel, key, 64]))]


# The melody in eighths: (key, eighths); 0 is a rest.
MELODY = [(69, 2), (72, 1), (74, 1), (76, 2), (74, 2),
          (72, 1), (71, 1), (69, 2), (67, 2), (64, 2),
          (65, 2), (69, 1), (72, 1), (77, 3), (76, 1),
          (74, 2), (72, 2), (71, 4),
          (69, 2), (72, 1), (74, 1), (76, 2), (79, 2),
          (81, 1), (79, 1), (76, 2), (74, 2), (72, 2),
          (74, 2), (76, 1), (77, 1), (76, 2), (71, 2),
          (69, 6), (0, 2)]
# One chord per bar: Am C F G, twice.
CHORDS = [(57, 60, 64), (55, 60, 64), (53, 57, 60), (55, 59, 62)] * 2


def name(text):
    return (0, b"\xff\x03" + bytes([len(text)]) + text.encode())


def main():
    melody = [name("Melody"), (0, b"\xff\x51\x03" + (60000000 // 112).to_bytes(3, "big"))]
    t = 0
    for key, eighths in MELODY:
        if key:
            melody += note(0, key, t, eighths * EIGHTH - 40)
        t += eighths * EIGHTH
    chords = [name("Chords")]
    for bar, chord in enumerate(CHORDS):
        for key in chord:
            chords += note(1, key, bar * 4 * TICKS, 4 * TICKS - 60, velocity=70)
    drums = [name("Drums")]
    for bar in range(8):
        for beat in range(4):
            at = (bar * 4 + beat) * TICKS
            drums += note(9, 36 if beat % 2 == 0 else 38, at, 60, velocity=110)
            drums += note(9, 42, at + EIGHTH, 60, velocity=60)
    header = b"MThd" + struct.pack(">IHHH", 6, 1, 3, TICKS)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tune.mid")
    with open(path, "wb") as out:
        out.write(header + track(melody) + track(chords) + track(drums))


if __name__ == "__main__":
    main()
