#include "common/fail.h"

#include <cstdio>
#include <cstdlib>

void fail(const char *message)
{
    std::fprintf(stderr, "%s\n", message);
    std::exit(1);
}
