#include "render/midi_output.h"

#include <cstdio>

#include "common/descriptor.h"
#include "common/fail.h"
#include "common/file_name.h"
#include "common/output_file.h"
#include "midi/export.h"

bool isMidiTarget(const std::string &target)
{
    return hasExtension(target, ".mid") || hasExtension(target, ".midi");
}

void writeMidiTarget(ByteSource &song, const std::string &songName, const std::string &target)
{
    std::unique_ptr<OutputFile> out = orFail(OutputFile::open(target, 0666), target);
    DescriptorSink sink(out->fd());
    const MidiExport written = exportMidi(song, sink);
    sink.flush();
    failOn(song.problem(), songName);
    failOn(sink.problem(), target);
    failOn(out->commit(), target);
    std::fprintf(stderr, "%s: %llu notes, %llu rows, %.2f seconds\n", target.c_str(),
                 static_cast<unsigned long long>(written.notes), static_cast<unsigned long long>(written.rows),
                 written.seconds);
}
