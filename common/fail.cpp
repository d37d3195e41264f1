#include "common/fail.h"

#include <cstdio>
#include <cstdlib>

namespace {
void (*beforeFail)() = nullptr;
int failureStatus = 1;
} // namespace

void setBeforeFail(void (*hook)())
{
    beforeFail = hook;
}

void setFailureStatus(int status)
{
    failureStatus = status;
}

void fail(const char *message)
{
    if (beforeFail != nullptr)
        beforeFail();
    std::fprintf(stderr, "%s\n", message);
    std::exit(failureStatus);
}
