#pragma once

// Descriptor I/O shared by the programs, a block at a time. Every call that
// a signal interrupts is retried.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "common/bytes.h"

// The size of the blocks the programs read and write.
inline constexpr std::size_t ioBlockSize = 64 * 1024;

// Writes all n bytes, continuing after a short write; false if a write fails
// or makes no progress (errno then says why: ENOSPC for no progress).
bool writeAll(int fd, const void *data, std::size_t n);

// Writes n signed 16-bit samples as little-endian bytes, in one write on a
// little-endian machine; false if a write fails, errno saying why.
bool writeBlock(int fd, const std::int16_t *samples, std::uint32_t n);

// Puts n signed 16-bit samples on out as little-endian bytes.
void putSamples(ByteSink &out, const std::int16_t *samples, std::uint32_t n);

// A descriptor read a block at a time: each read asks for a whole block and
// takes what the descriptor has, so bytes that arrive slowly (a FIFO, a
// terminal) are handed on as soon as they are there. A read that fails
// ends the source, once the bytes before it have been taken; its problem is
// the system's reason.
class DescriptorSource : public ByteSource {
public:
    explicit DescriptorSource(int fd);
    // The next n bytes without taking them; fewer only where the input ends
    // first. n is at most ioBlockSize.
    std::span<const std::uint8_t> peek(std::size_t n);
    // Called before every read: a program whose output is buffered writes
    // it out, so that when a read fails (or waits) everything made of the
    // bytes before it is out.
    std::function<void()> beforeRead;

protected:
    bool refill() override;

private:
    // Reads once into block_ from free on; the bytes read (0 at the end).
    std::size_t readInto(std::uint8_t *free);
    int fd_;
    std::unique_ptr<std::uint8_t[]> block_;
};

// A descriptor written a block at a time: each block goes out in one write
// (continued if it falls short) as soon as it is full; a write that fails
// is the sink's problem, with the system's reason. The first bytes put go
// out at once on their own, so that an output that takes nothing (a full
// disk, /dev/full) fails before any work is done. The owner calls flush for
// the last, partial block, and then looks at problem().
class DescriptorSink : public ByteSink {
public:
    using ByteSink::put;
    explicit DescriptorSink(int fd);
    void put(const std::uint8_t *bytes, std::size_t n) override;
    void flush();

private:
    int fd_;
    std::unique_ptr<std::uint8_t[]> block_;
    std::size_t held_ = 0;
    bool started_ = false;
};
