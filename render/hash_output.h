#pragma once

// zub_render --hash: the samples that "-" would write, hashed as they come
// (SHA-256), and the digest printed on standard output as 64 lower-case hex
// digits and a line feed once the song is complete. No audio is written.

#include <memory>

#include "render/audio_file.h"

std::unique_ptr<AudioOutput> openHashOutput();
