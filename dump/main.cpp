// zub_dump soundcode: prints the score text of a soundcode file.

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "common/descriptor.h"
#include "common/fail.h"
#include "dump/zub_dump.h"

int main(int argc, char **argv)
{
    if (argc != 2)
        fail("usage: zub_dump soundcode");
    int input = open(argv[1], O_RDONLY);
    if (input < 0)
        fail("unable to open soundcode file");

    DescriptorSource source(input, "unable to read soundcode file");
    StdioSink text(stdout, "unable to write standard output");
    dumpSoundcode(source, text);

    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        fail("unable to write standard output");
    close(input);
    return 0;
}
