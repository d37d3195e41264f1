/*
 * Converts score text in one pass, holding only the current token and a small ConverterState.
 * convertStream cuts the input at white space and hands each token to processToken, which writes
 * one byte per header token and one byte per three body tokens. The second token, the channel
 * count, fixes where the header ends. With warnings asked for, each token is first checked against
 * the same state; the checks change nothing that is written, so they must follow the same rules as
 * the conversion.
 */
#include "convert/zub_convert.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "format/soundcode.h"

namespace {

// Header values and the third body token are taken as strtol reads them
// (leading white space and a sign accepted, digits up to the first other
// byte, 0 without digits) and truncated to their low 8 bits.
std::uint8_t low8(long value)
{
    // Keeps the value modulo 256: 300 becomes 44 and -1 becomes 255.
    return static_cast<std::uint8_t>(value);
}

long tokenValue(const Token &token)
{
    return std::strtol(token.text, nullptr, 10);
}

// A flag token is set when its first character is the digit 1.
bool flagSet(const Token &token)
{
    // Nothing after the first character counts, so "10" is set while "01" and "+1" are clear.
    return token.text[0] == '1';
}

// One header token per header byte, for the channel count as it stands.
std::uint64_t headerTokenCount(const ConverterState &state)
{
    return soundcode::headerSize(soundcode::channelCountFromByte(state.lastChannelIndex));
}

void clearToken(Token &token)
{
    // Zeroing the whole buffer is what ends the next token's text, as convertStream appends bytes
    // without a terminator. Otherwise "7" after "123" would read as 723.
    std::memset(token.text, 0, sizeof token.text);
    token.length = 0;
}

// --- What the warnings look at. ---

// The token as written, NULs shown as \0 and carriage returns as \r.
std::string shown(const Token &token)
{
    std::string s;
    for (unsigned i = 0; i < token.length; ++i) {
        const char c = token.text[i];
        if (c == '\0')
            s += "\\0";
        else if (c == '\r')
            s += "\\r";
        else
            s += c;
    }
    return s;
}

// The token without the carriage returns at its end (a CR LF line end),
// which the value and the flag test do not see either.
std::string withoutLineEnd(const Token &token)
{
    std::string s(token.text, token.length);
    while (!s.empty() && s.back() == '\r')
        s.pop_back();
    return s;
}

bool allDigits(const std::string &s, std::size_t from = 0)
{
    // No characters from the starting place on means no number, so "" and a lone "-" fail.
    if (s.size() <= from)
        return false;
    for (std::size_t i = from; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

std::string hex(unsigned v)
{
    static const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[(v >> 4) & 15] + digits[v & 15];
}

// Six numbers make a pair: three for the note byte, three for the voice byte.
constexpr unsigned tokensPerPair = 6;

const char *const headerNames[] = {"delay time", "feedback", "mix"};
const char *const bodyNames[] = {"counter reset flag", "decay flag", "note",
                                 "glide flag", "waveform flag", "resonance"};

std::string notPlain(const Token &token, long value)
{
    return "\"" + shown(token) + "\" is not a plain decimal number: it is read as " +
           std::to_string(value);
}

void checkCarriageReturn(const Token &token, Warnings &w)
{
    const char *cr = static_cast<const char *>(std::memchr(token.text, '\r', token.length));
    if (cr == nullptr)
        return;
    // Three cases: a carriage return alone, one inside as in "5\r6", and one at the end as in
    // "5\r". The second is told by a carriage return that remains once the trailing ones are gone.
    if (token.length == 1)
        w.add(token.line, WarningKind::carriageReturn, [] {
            return "a carriage return standing alone is a number of its own (0) and shifts every "
                   "later number: save the score with Unix line ends";
        });
    else if (withoutLineEnd(token).find('\r') != std::string::npos)
        w.add(token.line, WarningKind::carriageReturn, [&] {
            return "carriage return inside \"" + shown(token) +
                   "\": lines that end in a carriage return alone run into one number; save "
                   "the score with Unix line ends";
        });
    else
        w.add(token.line, WarningKind::carriageReturn, [] {
            return "carriage return at the end of the line: save the score with Unix line ends";
        });
}

// A lone carriage return is a token too, but only its own warning says so.
bool isLoneCarriageReturn(const Token &token)
{
    return token.length == 1 && token.text[0] == '\r';
}

void checkHeaderToken(const ConverterState &state, const Token &token, Warnings &w)
{
    const std::uint64_t t = state.tokenCount;
    const std::string text = withoutLineEnd(token);
    const long value = tokenValue(token);
    // A leading minus is allowed here because the range checks below report negative values
    // themselves.
    const bool plain = allDigits(text, text[0] == '-' ? 1 : 0);
    if (!plain)
        w.add(token.line, WarningKind::notPlainNumber, [&] { return notPlain(token, value); });
    if (t == 1) {
        // The byte holds the count less one, so 256 still fits; 300 is taken as low8(299) + 1 = 44
        // channels, and 0 as 256.
        if (value < 1 || value > 256)
            w.add(token.line, WarningKind::channelCount, [&] {
                return "channel count " + std::to_string(value) + " is outside 1..256: it is taken as " +
                       std::to_string(unsigned{low8(value - 1)} + 1) + " channels";
            });
        return;
    }
    using namespace soundcode;
    if (value < 0 || value > 255)
        w.add(token.line, WarningKind::headerOutOfRange, [&] {
            const std::string field = t == tempoOffset
                                          ? std::string("tempo")
                                          : std::string(headerNames[entryField(t)]) + " of channel " +
                                                std::to_string(entryChannel(t));
            return field + " is " + std::to_string(value) + ", outside 0..255: it is taken as " +
                   std::to_string(low8(value));
        });
    if (t >= delayTimeOffset(0) && entryField(t) == 0) {
        const unsigned tempo = tempoFromByte(state.tempoByte);
        const std::uint16_t ms = msPer16th(tempo);
        // Starts from the low 8 bits, since they are what is written, and keeps the product in 32
        // bits so that it can be compared with the longest length before it wraps.
        const std::uint32_t full = std::uint32_t{low8(value)} * ms * samplesPerMillisecond;
        if (full > longestDelayLength)
            w.add(token.line, WarningKind::echoWraps, [&] {
                return "echo of channel " + std::to_string(entryChannel(t)) + ": " +
                       std::to_string(low8(value)) + " 16ths at tempo " + std::to_string(tempo) +
                       " are " + std::to_string(full) + " samples, which wrap to " +
                       std::to_string(delayLength(low8(value), ms)) +
                       " (the longest echo at this tempo is " +
                       std::to_string(longestDelayLength / (ms * samplesPerMillisecond)) + " 16ths)";
            });
    }
}

void checkBodyToken(std::uint64_t bodyIndex, const Token &token, Warnings &w)
{
    using namespace soundcode;
    // Body numbers repeat in sixes: index 8 has place 2, a note.
    const unsigned place = static_cast<unsigned>(bodyIndex % tokensPerPair);
    const std::string text = withoutLineEnd(token);
    const char *const name = bodyNames[place];
    // Places 2 and 5 hold values and the other four are flags, where anything but a bare 0 or 1 is
    // reported although flagSet still gives it a meaning.
    if (place != 2 && place != 5) {
        if (text != "0" && text != "1")
            w.add(token.line, WarningKind::flagNotZeroOrOne, [&] {
                return std::string(name) + " \"" + shown(token) + "\" is neither 0 nor 1: it counts as " +
                       (flagSet(token) ? "set" : "clear");
            });
        return;
    }
    const long value = tokenValue(token);
    if (!allDigits(text))
        w.add(token.line, WarningKind::notPlainNumber, [&] { return notPlain(token, value); });
    // A value too large for its field spills into the flag bits of the same byte or loses its
    // upper bits: a note of 300 keeps 0x2C, which is 44, and sets no flag.
    if (value < 0 || value > long{largestValue}) {
        const std::uint8_t byte = low8(value);
        const bool noteByte = place == 2;
        w.add(token.line, WarningKind::flagBitsFromValue, [&] {
            const char *high = noteByte ? "counter reset" : "glide";
            const char *low = noteByte ? "decay" : "impulse waveform";
            std::string flags;
            if (byte & (noteByte ? counterResetMask : glideMask))
                flags += std::string(" the ") + high + " flag (" + hex(highFlagMask) + ")";
            if (byte & (noteByte ? decayMask : impulseMask))
                flags += std::string(flags.empty() ? " the " : " and the ") + low + " flag (" +
                         hex(lowFlagMask) + ")";
            std::string what = std::string(name) + " " + std::to_string(value) + " is above " +
                               std::to_string(largestValue) + ": ";
            if (value < 0 || value > 255)
                what += "it keeps its low 8 bits (" + hex(byte) + "), ";
            what += flags.empty() ? std::string("it sets no flag") : "it sets" + flags;
            what += " and gives " + std::string(name) + " " +
                    std::to_string(byte & (noteByte ? noteMask : resonanceMask));
            return what;
        });
    }
}

void checkToken(const ConverterState &state, const Token &token, Warnings &w)
{
    checkCarriageReturn(token, w);
    // Two numbers run together are explained by their carriage return.
    if (isLoneCarriageReturn(token) || withoutLineEnd(token).find('\r') != std::string::npos)
        return;
    // The boundary is the one processToken uses, and this token is not yet counted, so tokenCount
    // is its own index from 0.
    const std::uint64_t headerTokens = headerTokenCount(state);
    if (state.tokenCount < headerTokens)
        checkHeaderToken(state, token, w);
    else
        checkBodyToken(state.tokenCount - headerTokens, token, w);
}

// At the end: a header cut short, or a last row with fewer than six numbers
// for every channel.
void checkEnd(const ConverterState &state, std::uint64_t lastLine, Warnings &w)
{
    const std::uint64_t headerTokens = headerTokenCount(state);
    if (state.tokenCount == 0)
        return;
    if (state.tokenCount < headerTokens) {
        w.add(lastLine, WarningKind::incomplete, [&] {
            return "the score ends inside the header: " + std::to_string(state.tokenCount) +
                   " of its " + std::to_string(headerTokens) + " numbers";
        });
        return;
    }
    const std::uint64_t perRow =
        tokensPerPair * std::uint64_t{soundcode::channelCountFromByte(state.lastChannelIndex)};
    // With 2 channels a row is 12 numbers, so 27 body numbers leave 27 % 12 = 3 in the last row. A
    // remainder of 0 means a full row or no body at all.
    const std::uint64_t inLastRow = (state.tokenCount - headerTokens) % perRow;
    if (inLastRow != 0)
        w.add(lastLine, WarningKind::incomplete, [&] {
            return "the last row is incomplete: " + std::to_string(inLastRow) + " of its " +
                   std::to_string(perRow) + " numbers (6 for each channel)";
        });
}

} // namespace

bool Warnings::counts(std::uint64_t line, WarningKind kind)
{
    // Only the latest line's kinds are remembered, one bit for each, so repeats are caught only
    // while warnings come in line order, as convertStream causes them.
    if (line != line_) {
        line_ = line;
        kindsOnLine_ = 0;
    }
    const unsigned bit = 1u << static_cast<unsigned>(kind);
    if ((kindsOnLine_ & bit) != 0)
        return false;
    kindsOnLine_ |= bit;
    ++total_;
    // Asked before keep stores anything: true while there is room for one more. The total above
    // grows even when there is none.
    return first_.size() < kept;
}

void Warnings::keep(std::uint64_t line, WarningKind kind, std::string what)
{
    first_.push_back({line, kind, std::move(what)});
    if (onWarning)
        onWarning(first_.back());
}

bool isWhitespace(std::uint8_t byte)
{
    // A carriage return is left out, so it stays in the token, where the checks can find it.
    return byte == ' ' || byte == '\t' || byte == '\n';
}

void processToken(ByteSink &out, ConverterState &state, const Token &token, Warnings *warnings)
{
    // The check must come first, while the state still describes the place this token is about to
    // fill.
    if (warnings != nullptr)
        checkToken(state, token, *warnings);
    const std::uint64_t t = state.tokenCount;
    // The bound uses the channel index as it stands: it is 0 while tokens 0
    // and 1 are read, so both of them are always header tokens.
    if (t < headerTokenCount(state)) {
        if (t == 1) {
            // The new index moves the end of the header from the next token on, since
            // headerTokenCount is worked out afresh each time.
            state.pendingByte = low8(tokenValue(token) - 1);
            state.lastChannelIndex = state.pendingByte;
        } else {
            state.pendingByte = low8(tokenValue(token));
        }
        if (t == 0)
            state.tempoByte = state.pendingByte;
        out.put(state.pendingByte);
    } else {
        // Three tokens build one byte: "1 0 5" starts it with highFlagMask, leaves it alone, then
        // adds the 5 and writes it. pendingByte and phase carry it between calls, so an unfinished
        // group writes nothing.
        switch (state.phase) {
        case 0:
            state.pendingByte = flagSet(token) ? soundcode::highFlagMask : 0x00;
            state.phase = 1;
            break;
        case 1:
            if (flagSet(token))
                state.pendingByte |= soundcode::lowFlagMask;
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

std::optional<Problem> convertStream(ByteSource &in, ByteSink &out, Warnings *warnings)
{
    // Zeroed, because the header bound relies on a channel index of 0 at the start and the body on
    // phase 0.
    ConverterState state{};
    Token token;
    clearToken(token);
    // lastTokenLine stays with the last number, so blank lines at the end do not shift the warning
    // about an incomplete score.
    std::uint64_t line = 1, lastTokenLine = 1;
    std::uint8_t byte;
    while (in.next(byte)) {
        if (isWhitespace(byte)) {
            if (token.length > 0) {
                processToken(out, state, token, warnings);
                lastTokenLine = token.line;
                if (out.problem())
                    return out.problem();
            }
            clearToken(token);
            if (byte == '\n')
                ++line;
        } else if (token.length == maxTokenLength) {
            // Raised by the byte after a full token, so exactly maxTokenLength characters still
            // pass. Bytes already put into out stay there for the caller to deal with.
            return invalidInput("token too long");
        } else {
            if (token.length == 0)
                token.line = line;
            token.text[token.length++] = static_cast<char>(byte);
        }
    }
    // Tested before the last token is handled, so a number cut short by a read failure is not
    // converted.
    if (in.problem())
        return in.problem();
    // The last number counts too: a text need not end with a line feed.
    if (token.length > 0) {
        processToken(out, state, token, warnings);
        lastTokenLine = token.line;
    }
    if (warnings != nullptr)
        checkEnd(state, lastTokenLine, *warnings);
    // Also covers a write failure from the last token, which the test inside the loop did not see.
    return out.problem();
}
