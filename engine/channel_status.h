#pragma once

// What a channel's row shows on the player's status line: the decoded flags,
// the period it starts from (the glide's start when gliding) and the
// resonance control. The voice works it out; the song hands it to its
// observer.
struct ChannelStatus {
    bool counterReset;
    bool decay;
    float period;
    bool glide;
    bool impulse;
    unsigned resonance;
    int peak;  // the largest magnitude the row added to the mix, where measured
};
