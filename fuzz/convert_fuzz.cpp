// The converter's tokenizer and encoder on arbitrary score text.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/bytes.h"
#include "convert/zub_convert.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    MemorySource in(data, size);
    MemorySink out;
    // The only problem that text alone can cause.
    if (const std::optional<Problem> problem = convertStream(in, out))
        if (problem->what != "token too long")
            std::abort();
    return 0;
}
