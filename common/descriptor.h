#pragma once

// Unbuffered descriptor I/O shared by the programs. Every call that a signal
// interrupts is retried.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/bytes.h"

enum class ReadResult { byte, end, error };

// Reads exactly one byte with one read call.
ReadResult readByte(int fd, std::uint8_t &byte);

// Writes all n bytes, continuing after a short write; false if a write fails
// or makes no progress.
bool writeAll(int fd, const void *data, std::size_t n);

// Writes n signed 16-bit samples as little-endian bytes, in one write on a
// little-endian machine; false if a write fails.
bool writeBlock(int fd, const std::int16_t *samples, std::uint32_t n);

// A descriptor read one byte per read call; a read that fails ends the
// program through fail with the given message.
class DescriptorSource : public ByteSource {
public:
    DescriptorSource(int fd, const char *failure) : fd_(fd), failure_(failure) {}
    bool next(std::uint8_t &byte) override;

private:
    int fd_;
    const char *failure_;
};

// A descriptor that takes each put with writes of its own; a write that
// fails ends the program through fail with the given message.
class DescriptorSink : public ByteSink {
public:
    using ByteSink::put;
    DescriptorSink(int fd, const char *failure) : fd_(fd), failure_(failure) {}
    void put(const std::uint8_t *bytes, std::size_t n) override;

private:
    int fd_;
    const char *failure_;
};

// A stdio stream; a write that fails, also one that the buffer only meets
// when it is flushed, ends the program through fail with the given message
// at the next put.
class StdioSink : public ByteSink {
public:
    using ByteSink::put;
    StdioSink(std::FILE *stream, const char *failure) : stream_(stream), failure_(failure) {}
    void put(const std::uint8_t *bytes, std::size_t n) override;

private:
    std::FILE *stream_;
    const char *failure_;
};
