#include "convert/zub_convert.h"

#include <cstdlib>
#include <cstring>

#include "common/fail.h"

namespace {

// Header values and the third body token are taken as strtol reads them
// (leading white space and a sign accepted, digits up to the first other
// byte, 0 without digits) and truncated to their low 8 bits.
std::uint8_t low8(long value)
{
    return static_cast<std::uint8_t>(value);
}

long tokenValue(const Token &token)
{
    return std::strtol(token.text, nullptr, 10);
}

// A flag token is set when its first character is the digit 1.
bool flagSet(const Token &token)
{
    return token.text[0] == '1';
}

void clearToken(Token &token)
{
    std::memset(token.text, 0, sizeof token.text);
    token.length = 0;
}

} // namespace

bool isWhitespace(std::uint8_t byte)
{
    return byte == ' ' || byte == '\t' || byte == '\n';
}

void processToken(ByteSink &out, ConverterState &state, const Token &token)
{
    const std::uint32_t t = state.tokenCount;
    // The bound uses the channel index as it stands: it is 0 while tokens 0
    // and 1 are read, so both of them are always header tokens.
    if (t <= 3u * state.lastChannelIndex + 4u) {
        if (t == 1) {
            state.pendingByte = low8(tokenValue(token) - 1);
            state.lastChannelIndex = state.pendingByte;
        } else {
            state.pendingByte = low8(tokenValue(token));
        }
        out.put(state.pendingByte);
    } else {
        switch (state.phase) {
        case 0:
            state.pendingByte = flagSet(token) ? 0x80 : 0x00;
            state.phase = 1;
            break;
        case 1:
            if (flagSet(token))
                state.pendingByte |= 0x40;
            state.phase = 2;
            break;
        default:
            // Not masked: a value above 63 sets flag bits of its own.
            state.pendingByte |= low8(tokenValue(token));
            out.put(state.pendingByte);
            state.phase = 0;
            break;
        }
    }
    ++state.tokenCount;
}

void convertStream(ByteSource &in, ByteSink &out)
{
    ConverterState state{};
    Token token;
    clearToken(token);
    std::uint8_t byte;
    while (in.next(byte)) {
        if (isWhitespace(byte)) {
            if (token.length > 0)
                processToken(out, state, token);
            clearToken(token);
        } else if (token.length == maxTokenLength) {
            fail("token too long");
        } else {
            token.text[token.length++] = static_cast<char>(byte);
        }
    }
}
