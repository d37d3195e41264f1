/*
 * Puts a byte buffer behind a real file descriptor, and reads such a file back whole, so that code
 * which takes descriptors runs on memory.
 */
#pragma once

// In-memory descriptors for the fuzz targets.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

inline int memoryFile(const std::uint8_t *data, std::size_t size)
{
    int fd = memfd_create("zub-fuzz", 0);
    if (fd < 0)
        std::abort();
    for (std::size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            std::abort();
        done += static_cast<std::size_t>(n);
    }
    // The writes left the offset at the end, where a reader would find nothing.
    lseek(fd, 0, SEEK_SET);
    return fd;
}

inline std::vector<std::uint8_t> contents(int fd)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)));
    const auto expected = static_cast<ssize_t>(bytes.size());
    if (!bytes.empty() && pread(fd, bytes.data(), bytes.size(), 0) != expected)
        std::abort();
    return bytes;
}
