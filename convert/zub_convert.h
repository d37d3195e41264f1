#pragma once

// The score text converter: whitespace-separated decimal tokens in, soundcode
// bytes out. It knows only how many tokens the header has and how three body
// tokens make one body byte; it does no musical checking.

#include <cstdint>

#include "common/bytes.h"

// Longest token the converter accepts; a seventh character is an error.
inline constexpr unsigned maxTokenLength = 6;

struct Token {
    char text[8];        // NUL-terminated, cleared before and after every token
    unsigned length;
};

struct ConverterState {
    std::uint32_t tokenCount;       // tokens already encoded: index of the next
    std::uint8_t phase;             // place of the next body token in its byte
    std::uint8_t lastChannelIndex;  // channel count - 1, from token 1
    std::uint8_t pendingByte;       // the byte being assembled
};

// Space, tab and line feed separate tokens; every other byte, carriage
// return and NUL included, belongs to a token.
bool isWhitespace(std::uint8_t byte);

// Encodes one finished, non-empty token, writing zero or one byte to out.
void processToken(ByteSink &out, ConverterState &state, const Token &token);

// The byte loop: reads in one byte at a time until its end and encodes every
// token that a separator finishes, each output byte put on its own. A token
// still open at the end is dropped. Ends the process through fail on a
// token that is too long (and, through the source and the sink, on a read
// or write error).
void convertStream(ByteSource &in, ByteSink &out);
