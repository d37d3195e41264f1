#pragma once

// Where the programs' bytes come from and go to. The engine, the converter
// and the dump read through a ByteSource and write through a ByteSink, so
// that the same code serves files and descriptors in the programs and
// memory in the WebAssembly module.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/problem.h"

// A source hands out the bytes it holds one at a time without a call of
// its own; only when they are all taken does it fetch more (refill).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The next byte; false at the end, and where a read fails (problem()
    // then says why).
    bool next(std::uint8_t &byte)
    {
        if (at_ == end_ && !refill())
            return false;
        byte = *at_++;
        return true;
    }
    // Goes on from byte offset of the input where the source can (memory
    // can, past its end at the end; a descriptor cannot); false otherwise.
    virtual bool seek(std::uint64_t /*offset*/) { return false; }
    // Why the source ended early: a read that failed. Empty at a true end.
    const std::optional<Problem> &problem() const { return problem_; }

protected:
    // Called when every byte held has been taken: makes at least one more
    // byte available between at_ and end_, or returns false at the end.
    virtual bool refill() = 0;
    const std::uint8_t *at_ = nullptr;
    const std::uint8_t *end_ = nullptr;
    std::optional<Problem> problem_;
};

// A sink takes bytes until a write fails; from then on it drops what it is
// given, and problem() says why. A writer whose input may be endless stops
// once there is a problem.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Takes all n bytes.
    virtual void put(const std::uint8_t *bytes, std::size_t n) = 0;
    void put(std::uint8_t byte) { put(&byte, 1); }
    void put(const std::string &text)
    {
        put(reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
    }
    const std::optional<Problem> &problem() const { return problem_; }

protected:
    std::optional<Problem> problem_;
};

// Bytes held in memory, read front to back; the caller keeps them alive.
class MemorySource : public ByteSource {
public:
    MemorySource(const std::uint8_t *bytes, std::size_t size) : begin_(bytes)
    {
        at_ = bytes;
        end_ = bytes + size;
    }
    bool seek(std::uint64_t offset) override
    {
        const auto size = static_cast<std::uint64_t>(end_ - begin_);
        at_ = begin_ + static_cast<std::size_t>(offset < size ? offset : size);
        return true;
    }
    std::size_t at() const { return static_cast<std::size_t>(at_ - begin_); }

protected:
    bool refill() override { return false; }

private:
    const std::uint8_t *begin_;
};

// Reads up to n bytes from a source.
inline std::vector<std::uint8_t> readUpTo(ByteSource &source, std::size_t n)
{
    std::vector<std::uint8_t> bytes;
    std::uint8_t byte;
    while (bytes.size() < n && source.next(byte))
        bytes.push_back(byte);
    return bytes;
}

// Collects everything written into memory.
class MemorySink : public ByteSink {
public:
    using ByteSink::put;
    void put(const std::uint8_t *data, std::size_t n) override
    {
        bytes.insert(bytes.end(), data, data + n);
    }
    std::vector<std::uint8_t> bytes;
};
