// The converter's tokenizer and encoder on arbitrary score text.

#include <cstdint>
#include <cstring>
#include <unistd.h>

#include "convert/zub_convert.h"
#include "fuzz/fail_throws.h"
#include "fuzz/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    int in = memoryFile(data, size);
    int out = memoryFile(nullptr, 0);
    try {
        convertStream(in, out);
    } catch (const Failure &f) {
        // The only failure that text alone can cause.
        if (std::strcmp(f.message, "token too long") != 0)
            std::abort();
    }
    close(in);
    close(out);
    return 0;
}
