// The WebAssembly module's fail: the message goes to the host, which throws
// it as a JavaScript Error. The throw unwinds through the module without
// running its clean-up, so the host throws the instance away afterwards and
// takes a fresh one from the compiled module.
//
// Running out of memory (the module's memory cannot grow past its maximum)
// fails the same way, with "out of memory", instead of aborting the module.

#include <cstring>
#include <new>

#include "common/fail.h"

extern "C" __attribute__((import_module("zub"), import_name("fail"))) void
hostFail(const char *message, std::size_t length);

void fail(const char *message)
{
    hostFail(message, std::strlen(message));
    __builtin_trap();
}

namespace {

[[noreturn]] void outOfMemory()
{
    fail("out of memory");
}

// Installed before any call reaches the module (static initialisers run in
// _initialize).
[[maybe_unused]] const bool newHandlerInstalled = (std::set_new_handler(outOfMemory), true);

} // namespace
