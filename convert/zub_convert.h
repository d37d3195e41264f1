#pragma once

// The score text converter: whitespace-separated decimal tokens in, soundcode
// bytes out. It knows only how many tokens the header has and how three body
// tokens make one body byte; it does no musical checking, but it notes
// where the text very likely does not mean what it says (see Warning).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/problem.h"

// Longest token the converter accepts; a seventh character is an error.
inline constexpr unsigned maxTokenLength = 6;

struct Token {
    char text[8];        // NUL-terminated, cleared before and after every token
    unsigned length;
    std::uint64_t line;  // where its first character stands, from 1
};

struct ConverterState {
    std::uint64_t tokenCount;       // tokens already encoded: index of the next
    std::uint8_t phase;             // place of the next body token in its byte
    std::uint8_t lastChannelIndex;  // channel count - 1, from token 1
    std::uint8_t pendingByte;       // the byte being assembled
    std::uint8_t tempoByte;         // token 0 as written, for the echo lengths
};

// Something in the text that converts, but very likely not as meant. The
// bytes and the exit status are the same with or without warnings.
enum class WarningKind {
    flagBitsFromValue,   // a note or resonance above 63
    flagNotZeroOrOne,
    headerOutOfRange,    // a header value outside 0..255
    channelCount,        // outside 1..256
    notPlainNumber,      // letters, 1.5, 0x21, signs in the body
    carriageReturn,
    incomplete,          // the text ends inside the header or part-way through a row
    echoWraps,           // an echo whose length in samples wraps past 65535
};

struct Warning {
    std::uint64_t line;
    WarningKind kind;
    std::string what;
};

// Counts the warnings, at most one of each kind per line, and keeps the
// first few, handing each of those to onWarning (when set) as it is found:
// a text with a warning on every line costs no more memory than one with
// twenty. Warnings arrive in the order of their lines.
class Warnings {
public:
    static constexpr std::size_t kept = 20;
    // Counts a warning; text() makes its message, only for one that is
    // kept.
    template <typename Text> void add(std::uint64_t line, WarningKind kind, Text &&text)
    {
        if (counts(line, kind))
            keep(line, kind, text());
    }
    // The first ones, at most kept.
    const std::vector<Warning> &first() const { return first_; }
    // All of them, those past the first included.
    std::uint64_t total() const { return total_; }
    std::function<void(const Warning &)> onWarning;

private:
    // Counts the warning unless the line has one of its kind already;
    // whether it is to be kept.
    bool counts(std::uint64_t line, WarningKind kind);
    void keep(std::uint64_t line, WarningKind kind, std::string what);
    std::vector<Warning> first_;
    std::uint64_t total_ = 0;
    std::uint64_t line_ = 0;    // the line of the last warning
    unsigned kindsOnLine_ = 0;  // a bit for each kind already warned about there
};

// Space, tab and line feed separate tokens; every other byte, carriage
// return and NUL included, belongs to a token.
bool isWhitespace(std::uint8_t byte);

// Encodes one finished, non-empty token, writing zero or one byte to out,
// and notes what it finds questionable in warnings (when given).
void processToken(ByteSink &out, ConverterState &state, const Token &token,
                  Warnings *warnings = nullptr);

// The byte loop: reads in one byte at a time until its end and encodes every
// token, each output byte put on its own. A token still being collected at
// the end is encoded like any other. It stops at the first problem and
// returns it: "token too long", or the source's or the sink's own.
std::optional<Problem> convertStream(ByteSource &in, ByteSink &out, Warnings *warnings = nullptr);
