#pragma once

// Where the programs' bytes come from and go to. The engine, the converter
// and the dump read through a ByteSource and write through a ByteSink, so
// that the same code serves files and descriptors in the programs and
// memory in the WebAssembly module.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The next byte; false at the end. A source that cannot read ends the
    // program through fail with its own message.
    virtual bool next(std::uint8_t &byte) = 0;
};

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Takes all n bytes. A sink that cannot write ends the program through
    // fail with its own message.
    virtual void put(const std::uint8_t *bytes, std::size_t n) = 0;
    void put(std::uint8_t byte) { put(&byte, 1); }
    void put(const std::string &text)
    {
        put(reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
    }
};

// Bytes held in memory, read front to back; the caller keeps them alive.
class MemorySource : public ByteSource {
public:
    MemorySource(const std::uint8_t *bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    bool next(std::uint8_t &byte) override
    {
        if (at_ == size_)
            return false;
        byte = bytes_[at_++];
        return true;
    }
    // Goes on from any byte.
    void seek(std::size_t at) { at_ = at < size_ ? at : size_; }
    std::size_t at() const { return at_; }

private:
    const std::uint8_t *bytes_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// The bytes of head first, then the rest of another source: for a caller
// that had to look at the first bytes before handing the source on.
class PrefixedSource : public ByteSource {
public:
    PrefixedSource(std::vector<std::uint8_t> head, ByteSource &rest)
        : head_(std::move(head)), rest_(rest)
    {
    }
    bool next(std::uint8_t &byte) override
    {
        if (at_ < head_.size()) {
            byte = head_[at_++];
            return true;
        }
        return rest_.next(byte);
    }

private:
    std::vector<std::uint8_t> head_;
    std::size_t at_ = 0;
    ByteSource &rest_;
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
