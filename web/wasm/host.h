#pragma once

// How the module tells the host a problem: the message goes to the host,
// which throws it as a JavaScript Error (an EngineError). The throw unwinds
// through the module without running its clean-up, so the host throws the
// instance away afterwards and takes a fresh one from the compiled module.

#include <cstddef>
#include <string_view>

extern "C" __attribute__((import_module("zub"), import_name("fail"))) void
hostFail(const char *message, std::size_t length);

[[noreturn]] inline void throwToHost(std::string_view message)
{
    hostFail(message.data(), message.size());
    __builtin_trap();
}
