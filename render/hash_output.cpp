/*
 * Keeps a running hash of the sample blocks; complete turns it into the digest text, and
 * putInPlace, which has to come after, prints that text.
 */
#include "render/hash_output.h"

#include <unistd.h>

#include "check/song_check.h"
#include "common/descriptor.h"
#include "common/fail.h"

namespace {

class HashOutput : public AudioOutput {
public:
    void expectSamples(std::uint64_t) override {}
    void write(const Sample *samples, std::uint32_t n) override { hash_.add(samples, n); }
    // Only stores the text: a render that fails before putInPlace has printed no digest.
    void complete() override { digest_ = hash_.finish() + "\n"; }
    void putInPlace() override
    {
        if (!writeAll(STDOUT_FILENO, digest_.data(), digest_.size()))
            fail("unable to write standard output");
    }

private:
    SampleHash hash_;
    std::string digest_;
};

} // namespace

std::unique_ptr<AudioOutput> openHashOutput()
{
    return std::make_unique<HashOutput>();
}
