// zub_convert(zub_dump(x)) == x for arbitrary bytes x.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/bytes.h"
#include "convert/zub_convert.h"
#include "dump/zub_dump.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    MemorySource song(data, size);
    MemorySink text;
    dumpSoundcode(song, text);
    MemorySource score(text.bytes.data(), text.bytes.size());
    MemorySink back;
    convertStream(score, back);
    if (back.bytes.size() != size || (size > 0 && std::memcmp(back.bytes.data(), data, size) != 0))
        std::abort();
    return 0;
}
