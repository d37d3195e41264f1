#include "common/fail.h"

#include <cstdio>
#include <cstdlib>

#include "common/before_exit.h"

void fail(const char *message)
{
    runBeforeExit();
    std::fprintf(stderr, "%s\n", message);
    std::exit(1);
}
