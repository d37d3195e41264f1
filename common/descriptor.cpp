/*
 * Moves bytes between descriptors and memory. The source reads into one block and hands bytes out
 * between at_ and end_; refill starts the block afresh, while peek keeps the untaken bytes and
 * reads behind them. The sink gathers bytes in its own block and sends them through writeAll. Both
 * keep their first problem and make no further system calls after it.
 */
#include "common/descriptor.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <unistd.h>

bool writeAll(int fd, const void *data, std::size_t n)
{
    const auto *p = static_cast<const unsigned char *>(data);
    while (n > 0) {
        ssize_t r = write(fd, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno, so one is supplied for callers that report it.
        if (r == 0)
            errno = ENOSPC;
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

bool writeBlock(int fd, const std::int16_t *samples, std::uint32_t n)
{
    if constexpr (std::endian::native == std::endian::big) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const auto u = static_cast<std::uint16_t>(samples[i]);
            // The low byte goes first: -2 is 0xFFFE and is written as FE, FF.
            const std::uint8_t le[2] = {static_cast<std::uint8_t>(u & 0xFF),
                                        static_cast<std::uint8_t>(u >> 8)};
            if (!writeAll(fd, le, 2))
                return false;
        }
        return true;
    }
    return writeAll(fd, samples, std::size_t{n} * sizeof(std::int16_t));
}

void putSamples(ByteSink &out, const std::int16_t *samples, std::uint32_t n)
{
    if constexpr (std::endian::native == std::endian::big) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const auto u = static_cast<std::uint16_t>(samples[i]);
            const std::uint8_t le[2] = {static_cast<std::uint8_t>(u & 0xFF), static_cast<std::uint8_t>(u >> 8)};
            out.put(le, 2);
        }
        return;
    }
    out.put(reinterpret_cast<const std::uint8_t *>(samples), std::size_t{n} * sizeof(std::int16_t));
}

DescriptorSource::DescriptorSource(int fd) : fd_(fd), block_(new std::uint8_t[ioBlockSize])
{
    at_ = end_ = block_.get();
}

std::size_t DescriptorSource::readInto(std::uint8_t *free)
{
    // A failed read is not tried again, so the first reason stays.
    if (problem_)
        return 0;
    if (beforeRead)
        beforeRead();
    // free must lie before the block's end: with no room, read would return 0 and look like the
    // end of input.
    const auto room = static_cast<std::size_t>(block_.get() + ioBlockSize - free);
    for (;;) {
        const ssize_t r = read(fd_, free, room);
        if (r >= 0)
            return static_cast<std::size_t>(r);
        if (errno != EINTR) {
            problem_ = systemProblem(errno);
            return 0;
        }
    }
}

// Overwrites the block from the front, so it may run only once the bytes held are all taken.
bool DescriptorSource::refill()
{
    const std::size_t n = readInto(block_.get());
    at_ = block_.get();
    end_ = at_ + n;
    return n > 0;
}

// The span points into the block, so it holds only until the next read or peek moves or replaces
// the bytes. With 3 bytes held and n = 8, the 3 move to the front and reading goes on behind them
// until at least 8 are there.
std::span<const std::uint8_t> DescriptorSource::peek(std::size_t n)
{
    auto held = static_cast<std::size_t>(end_ - at_);
    if (held < n) {
        // The bytes held move to the front, and the block fills up behind
        // them until there are n or the input ends.
        std::memmove(block_.get(), at_, held);
        at_ = block_.get();
        end_ = at_ + held;
        while (held < n) {
            const std::size_t got = readInto(block_.get() + held);
            if (got == 0)
                break;
            held += got;
            end_ = at_ + held;
        }
    }
    return {at_, held < n ? held : n};
}

DescriptorSink::DescriptorSink(int fd) : fd_(fd), block_(new std::uint8_t[ioBlockSize]) {}

void DescriptorSink::put(const std::uint8_t *bytes, std::size_t n)
{
    while (n > 0 && !problem_) {
        // A first put of 100000 bytes on an empty block takes 65536, writes them as a full block,
        // and leaves 34464 held for later.
        const std::size_t taken = std::min(n, ioBlockSize - held_);
        std::memcpy(block_.get() + held_, bytes, taken);
        held_ += taken;
        bytes += taken;
        n -= taken;
        if (held_ == ioBlockSize || !started_)
            flush();
        started_ = true;
    }
}

void DescriptorSink::flush()
{
    const std::size_t n = held_;
    // Emptied even when the write fails; the bytes are then dropped, and the problem stops later
    // puts.
    held_ = 0;
    if (n > 0 && !problem_ && !writeAll(fd_, block_.get(), n))
        problem_ = systemProblem(errno);
}
