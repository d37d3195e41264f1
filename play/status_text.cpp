#include "play/status_text.h"

#include "common/fail.h"

void StatusText::tempo(unsigned bpm, std::uint16_t msPer16th)
{
    std::fprintf(out_, "tempo: %dbpm -> %dmsec/16th\n", static_cast<int>(bpm),
                 static_cast<int>(msPer16th));
}

void StatusText::channelCount(unsigned count)
{
    std::fprintf(out_, "%d channels.\n\n", static_cast<int>(count));
}

void StatusText::channelSetUp(unsigned index, const ChannelSetUp &setUp)
{
    std::fprintf(out_, "channel %d\ndelay time: %d 16th -> %d words\ndelay fb: %d\ndelay mix: %d\n",
                 static_cast<int>(index), static_cast<int>(setUp.delayTime),
                 static_cast<int>(setUp.delayLength), static_cast<int>(setUp.feedback),
                 static_cast<int>(setUp.mix));
}

std::string statusField(const ChannelStatus &status)
{
    // The period is the one the row starts from: the glide's start when
    // gliding. The longest period a 16-bit lastPeriod can give has five
    // digits before the point.
    char field[64];
    const int n = std::snprintf(field, sizeof field, "%d %d  %f  %d %d  %d\t",
                                status.counterReset ? 1 : 0, status.decay ? 1 : 0,
                                double{status.period}, status.glide ? 1 : 0,
                                status.impulse ? 1 : 0, static_cast<int>(status.resonance));
    return std::string(field, static_cast<std::size_t>(n));
}

void StatusText::channelPlayed(unsigned, const ChannelStatus &status)
{
    std::fputs(statusField(status).c_str(), out_);
}

void StatusText::endRow()
{
    // A text that cannot be written is seen at the latest when the buffer
    // is flushed, a row or so later.
    if (std::fputc('\n', out_) == EOF || std::ferror(out_))
        fail("unable to write standard output");
}
