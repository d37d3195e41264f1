#pragma once

#include <cstddef>
#include <cstdint>

// Unbuffered descriptor I/O shared by the programs. Both retry a call that a
// signal interrupted; neither prints anything, the caller names the failure.

enum class ReadResult { byte, end, error };

// Reads exactly one byte with one read call (retried on EINTR).
ReadResult readByte(int fd, std::uint8_t &byte);

// Writes all n bytes, continuing after a short write; false if a write fails
// or makes no progress.
bool writeAll(int fd, const void *data, std::size_t n);
