// The converter's tokenizer and encoder on arbitrary score text.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/bytes.h"
#include "convert/zub_convert.h"
#include "fuzz/fail_throws.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    MemorySource in(data, size);
    MemorySink out;
    try {
        convertStream(in, out);
    } catch (const Failure &f) {
        // The only failure that text alone can cause.
        if (std::strcmp(f.message, "token too long") != 0)
            std::abort();
    }
    return 0;
}
