#include "common/fail.h"

#include <cstdio>
#include <cstdlib>

namespace {
void (*beforeFail)() = nullptr;
}

void setBeforeFail(void (*hook)())
{
    beforeFail = hook;
}

void fail(const char *message)
{
    if (beforeFail != nullptr)
        beforeFail();
    std::fprintf(stderr, "%s\n", message);
    std::exit(1);
}
