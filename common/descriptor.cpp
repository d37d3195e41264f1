#include "common/descriptor.h"

#include <bit>
#include <cerrno>
#include <unistd.h>

#include "common/fail.h"

ReadResult readByte(int fd, std::uint8_t &byte)
{
    for (;;) {
        ssize_t r = read(fd, &byte, 1);
        if (r == 1)
            return ReadResult::byte;
        if (r == 0)
            return ReadResult::end;
        if (errno != EINTR)
            return ReadResult::error;
    }
}

bool writeAll(int fd, const void *data, std::size_t n)
{
    const auto *p = static_cast<const unsigned char *>(data);
    while (n > 0) {
        ssize_t r = write(fd, p, n);
        if (r < 0 && errno == EINTR)
            continue;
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
            const std::uint8_t le[2] = {static_cast<std::uint8_t>(u & 0xFF),
                                        static_cast<std::uint8_t>(u >> 8)};
            if (!writeAll(fd, le, 2))
                return false;
        }
        return true;
    }
    return writeAll(fd, samples, std::size_t{n} * sizeof(std::int16_t));
}

bool DescriptorSource::next(std::uint8_t &byte)
{
    switch (readByte(fd_, byte)) {
    case ReadResult::byte:
        return true;
    case ReadResult::end:
        return false;
    case ReadResult::error:
        break;
    }
    fail(failure_);
}

void DescriptorSink::put(const std::uint8_t *bytes, std::size_t n)
{
    if (!writeAll(fd_, bytes, n))
        fail(failure_);
}

void StdioSink::put(const std::uint8_t *bytes, std::size_t n)
{
    if (std::fwrite(bytes, 1, n, stream_) != n || std::ferror(stream_))
        fail(failure_);
}
