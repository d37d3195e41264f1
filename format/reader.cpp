/*
 * Reads one byte, returning false at the end of the input; a read error goes to fail.
 */
#include "format/reader.h"

#include "common/fail.h"
#include "common/io.h"

bool nextSoundcodeByte(int input, std::uint8_t &byte)
{
    switch (readByte(input, byte)) {
    case ReadResult::byte:
        return true;
    case ReadResult::end:
        return false;
    case ReadResult::error:
        break;
    }
    fail("unable to read soundcode file");
}
