// zub_convert(zub_dump(x)) == x for arbitrary bytes x.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "convert/zub_convert.h"
#include "dump/zub_dump.h"
#include "fuzz/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    int song = memoryFile(data, size);
    char *text = nullptr;
    std::size_t length = 0;
    std::FILE *out = open_memstream(&text, &length);
    dumpSoundcode(song, out);
    std::fclose(out);

    int score = memoryFile(reinterpret_cast<const std::uint8_t *>(text), length);
    int back = memoryFile(nullptr, 0);
    convertStream(score, back);
    const auto bytes = contents(back);
    if (bytes.size() != size || (size > 0 && std::memcmp(bytes.data(), data, size) != 0))
        std::abort();
    std::free(text);
    close(song);
    close(score);
    close(back);
    return 0;
}
