#pragma once

// The address that opens a song in the studio: the page reads a song file
// from "#song=" and soundcode from "#scz=", each deflated (raw deflate) and
// in base64url without padding, as its own "Copy link" writes them.

#include <cstdint>
#include <span>
#include <string>

// The part from '#' on, for a song file (song true) or soundcode.
std::string songLinkFragment(std::span<const std::uint8_t> bytes, bool song);

// base64url without padding.
std::string toBase64Url(std::span<const std::uint8_t> bytes);
