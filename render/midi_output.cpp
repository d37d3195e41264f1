#include "render/midi_output.h"

#include <cstdio>
#include <strings.h>

#include "common/descriptor.h"
#include "common/output_file.h"
#include "midi/export.h"

bool isMidiTarget(const std::string &target)
{
    auto endsWith = [&](const char *extension) {
        const std::size_t n = std::char_traits<char>::length(extension);
        return target.size() > n && strcasecmp(target.c_str() + target.size() - n, extension) == 0;
    };
    return endsWith(".mid") || endsWith(".midi");
}

void writeMidiTarget(ByteSource &song, const std::string &target)
{
    OutputFile out(target, 0666, "unable to create output file");
    DescriptorSink sink(out.fd(), "unable to write output file");
    const MidiExport written = exportMidi(song, sink);
    sink.flush();
    out.commit("unable to write output file");
    std::fprintf(stderr, "%s: %llu notes, %llu rows, %.2f seconds\n", target.c_str(),
                 static_cast<unsigned long long>(written.notes), static_cast<unsigned long long>(written.rows),
                 written.seconds);
}
