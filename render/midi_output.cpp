#include "render/midi_output.h"

#include <cstdio>

#include "common/descriptor.h"
#include "common/file_name.h"
#include "common/output_file.h"
#include "midi/export.h"

bool isMidiTarget(const std::string &target)
{
    return hasExtension(target, ".mid") || hasExtension(target, ".midi");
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
