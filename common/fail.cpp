/*
 * Ends the program: the hook runs before the message is printed, so whatever it clears cannot take
 * the message with it.
 */
#include "common/fail.h"

#include <cstdio>
#include <cstdlib>

#include "common/before_exit.h"

namespace {
int failureStatus = 1;
} // namespace

void setFailureStatus(int status)
{
    failureStatus = status;
}

void fail(const char *message)
{
    runBeforeExit();
    std::fprintf(stderr, "%s\n", message);
    std::exit(failureStatus);
}
