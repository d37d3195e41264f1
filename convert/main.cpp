// zub_convert infile outfile: turns a score text into a soundcode file.

#include <fcntl.h>
#include <unistd.h>

#include "common/descriptor.h"
#include "common/fail.h"
#include "convert/zub_convert.h"

int main(int argc, char **argv)
{
    if (argc != 3)
        fail("usage: zub_convert <infile> <outfile>");
    // The input is opened first, so a missing input never touches the output.
    int in = open(argv[1], O_RDONLY);
    if (in < 0)
        fail("unable to open input file");
    int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0700);
    if (out < 0)
        fail("unable to create output file");

    DescriptorSource source(in, "unable to read input file");
    DescriptorSink sink(out, "unable to write output file");
    convertStream(source, sink);

    if (close(out) != 0)
        fail("unable to write output file");
    close(in);
    return 0;
}
