#!/usr/bin/env python3
"""Writes examples/demo.score, the bundled demo tune.

Four channels at 132 beats per minute, 200 rows (about 22.6 seconds):

  0 lead   pulse, an echo with feedback, glides into some notes, each phrase
           ends in a decay and a rest over its sounding echo
  1 bass   pulse with the darkest resonance, plucked by decays
  2 arp    impulse train through a middle resonance, a long feedback echo
  3 drums  impulse kick, snare and hat: counter resets, decays, resonance
           from 0 to 63

Run it from anywhere: python3 examples/make_demo.py
"""

import os

TEMPO = 132
BARS = 12
ROOT = 30            # the tune's A; one note step is one semitone
CHORDS = [(0, 3, 7), (-4, 0, 3), (3, 7, 10), (-2, 2, 5)]   # Am F C G
ECHOES = [(3, 140, 90), (0, 0, 0), (2, 180, 120), (0, 0, 0)]


HIGHEST = 63         # notes run from 1 to 63; 0 is a rest


def cell(note, reset=0, decay=0, glide=0, impulse=0, resonance=0):
    # A note above the highest is played an octave lower: written as it
    # is, it would set the decay flag and turn into a rest.
    while note > HIGHEST:
        note -= 12
    return (reset, decay, note, glide, impulse, resonance)


REST = cell(0)


def lead(bar, step):
    chord = CHORDS[(bar // 2) % 4]
    # A phrase of four notes per bar; the last bar of each pair answers lower.
    answer = bar % 2 == 1
    starts = {0: 0, 4: 1, 7: 2, 10: 1}
    tones = [chord[0] + 12, chord[1] + 12, chord[2] + 12, chord[1] + 12]
    if answer:
        tones = [chord[2], chord[1] + 12, chord[0] + 12, chord[2]]
    if step >= 14:
        return REST                      # the echo keeps sounding here
    start = max(s for s in starts if s <= step)
    note = ROOT + tones[starts[start]]
    first = step == start
    last = step + 1 in starts or step == 13
    glide = 1 if first and start in (7, 10) and bar >= 2 else 0
    return cell(note, reset=1 if first and not glide else 0, decay=1 if last else 0,
                glide=glide, resonance=8 if bar < 6 else 20)


def bass(bar, step):
    if bar >= BARS - 1 and step >= 8:
        return REST
    chord = CHORDS[(bar // 2) % 4]
    note = ROOT - 12 + chord[0]
    if step % 4 == 0:
        return cell(note, reset=1)
    if step % 4 == 1:
        return cell(note, decay=1)
    if step % 4 == 2:
        return cell(note + 12 if step == 10 else note, reset=1, decay=1)
    return REST


def arp(bar, step):
    if bar < 4:
        return REST
    chord = CHORDS[(bar // 2) % 4]
    if bar >= 8 and step % 4 == 3:
        return cell(0, decay=1, impulse=1)    # a rest over the long echo
    tone = chord[step % 3] + 12 * (1 + (step // 6) % 2)
    return cell(ROOT + tone, reset=1, decay=1, impulse=1, resonance=24 + 4 * (bar % 4))


def drums(bar, step):
    if step % 8 == 0:
        return cell(6, reset=1, decay=1, impulse=1, resonance=0)      # kick
    if step % 8 == 4 and bar >= 2:
        return cell(40, reset=1, decay=1, impulse=1, resonance=50)    # snare
    if step % 2 == 0 and bar >= 1:
        return cell(60, reset=1, decay=1, impulse=1, resonance=63)    # hat
    return REST


def main():
    voices = [lead, bass, arp, drums]
    lines = [f"{TEMPO} {len(voices)}"]
    lines += [f"{d} {fb} {mix}" for d, fb, mix in ECHOES]
    rows = [[v(bar, step) for v in voices] for bar in range(BARS) for step in range(16)]
    rows += [[REST] * len(voices)] * 8        # let the echoes ring out
    for row in rows:
        lines.append("   ".join(" ".join(f"{x:2d}" if i in (2, 5) else str(x)
                                         for i, x in enumerate(c)) for c in row))
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo.score")
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
