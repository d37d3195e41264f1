/*
 * Moves bytes through bare read and write calls, hiding interrupted and short calls from the
 * caller.
 */
#include "common/io.h"

#include <cerrno>
#include <unistd.h>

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
        // A write that returns 0 counts as a failure, since retrying it could loop forever.
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}
