// The module's fail, for the code that still ends through it (the MIDI
// reader and import): the message goes to the host as every problem does
// (web/wasm/host.h).
//
// Running out of memory (the module's memory cannot grow past its maximum)
// fails the same way, with "out of memory", instead of aborting the module.

#include <cstring>
#include <new>

#include "common/fail.h"
#include "web/wasm/host.h"

void fail(const char *message)
{
    throwToHost(message);
}

namespace {

[[noreturn]] void outOfMemory()
{
    throwToHost("out of memory");
}

// Installed before any call reaches the module (static initialisers run in
// _initialize).
[[maybe_unused]] const bool newHandlerInstalled = (std::set_new_handler(outOfMemory), true);

} // namespace
