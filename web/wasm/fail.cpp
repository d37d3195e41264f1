// The WebAssembly module's fail: the message goes to the host, which throws
// it as a JavaScript Error. The throw unwinds through the module without
// running its clean-up, so the host throws the instance away afterwards and
// takes a fresh one from the compiled module.

#include <cstring>

#include "common/fail.h"

extern "C" __attribute__((import_module("zub"), import_name("fail"))) void
hostFail(const char *message, std::size_t length);

void fail(const char *message)
{
    hostFail(message, std::strlen(message));
    __builtin_trap();
}
