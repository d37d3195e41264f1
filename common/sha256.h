#pragma once

// The SHA-256 of a stream of bytes, taken as they come: update with each
// piece, finish for the digest as 64 lowercase hexadecimal digits. Nothing
// of the stream is kept, so a song of any length is hashed as it is
// rendered. The hashing itself is Nettle's.

#include <cstddef>
#include <string>

#include <nettle/sha2.h>

class Sha256 {
public:
    Sha256();
    void update(const void *bytes, std::size_t n);
    // The digest of every byte given since the start (or the last finish),
    // after which the hash starts afresh.
    std::string finish();

private:
    sha256_ctx context_;
};
