/*
 * Wraps Nettle's running SHA-256 context, which update feeds and finish reads out as text.
 */
#include "common/sha256.h"

Sha256::Sha256()
{
    sha256_init(&context_);
}

void Sha256::update(const void *bytes, std::size_t n)
{
    sha256_update(&context_, n, static_cast<const std::uint8_t *>(bytes));
}

std::string Sha256::finish()
{
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context_, sizeof digest, digest);  // also starts afresh
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * sizeof digest);
    // The high half comes first: 0xAF becomes "af", and 32 bytes give 64 digits.
    for (const std::uint8_t byte : digest) {
        text += hex[byte >> 4];
        text += hex[byte & 0xF];
    }
    return text;
}
