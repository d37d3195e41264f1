/*
 * Holds the one hook in a volatile pointer, since a signal handler may read it.
 */
#include "common/before_exit.h"

#include <csignal>

namespace {
void (*volatile beforeExit)() = nullptr;
}

void setBeforeExit(void (*hook)())
{
    beforeExit = hook;
}

void runBeforeExit()
{
    // Read once, so the pointer tested is the pointer called.
    void (*hook)() = beforeExit;
    if (hook != nullptr)
        hook();
}
