// The engine, the converter and the dump as a WebAssembly module, for the
// host module web/src/engine.ts. Everything goes through memory: the host
// copies its bytes in with zub_alloc, calls a function, and reads the result
// where zub_result_data points, zub_result_size bytes long.
//
// A problem goes to the host (web/wasm/host.h), which throws it; the host
// then replaces the instance.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/problem.h"
#include "convert/zub_convert.h"
#include "dump/zub_dump.h"
#include "engine/song.h"
#include "engine/waveform.h"
#include "format/soundcode.h"
#include "midi/export.h"
#include "midi/import.h"
#include "midi/import_options.h"
#include "midi/import_song.h"
#include "midi/smf.h"
#include "render/loudness.h"
#include "song/find_patterns.h"
#include "song/flatten.h"
#include "song/song_file.h"
#include "song/song_reader.h"
#include "song/song_record.h"
#include "song/song_writer.h"
#include "web/wasm/host.h"

#define ZUB_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace {

// The last call's result, and the converter's warnings as text lines of the
// form LINE TAB WHAT.
std::vector<std::uint8_t> result;
std::vector<std::uint8_t> warningText;
std::uint64_t warningTotal = 0;

void keep(std::vector<std::uint8_t> bytes)
{
    result = std::move(bytes);
}

// The value, or its problem thrown to the host.
template <typename T> T orThrow(Result<T> r)
{
    if (!r)
        throwToHost(r.problem().what);
    return std::move(*r);
}

void throwIf(const std::optional<Problem> &problem)
{
    if (problem)
        throwToHost(problem->what);
}

} // namespace

ZUB_EXPORT(zub_alloc) std::uint8_t *zubAlloc(std::size_t n)
{
    return static_cast<std::uint8_t *>(std::malloc(n > 0 ? n : 1));
}

ZUB_EXPORT(zub_free) void zubFree(std::uint8_t *p)
{
    std::free(p);
}

ZUB_EXPORT(zub_result_data) const std::uint8_t *zubResultData()
{
    return result.data();
}

ZUB_EXPORT(zub_result_size) std::size_t zubResultSize()
{
    return result.size();
}

ZUB_EXPORT(zub_warnings_data) const std::uint8_t *zubWarningsData()
{
    return warningText.data();
}

ZUB_EXPORT(zub_warnings_size) std::size_t zubWarningsSize()
{
    return warningText.size();
}

// The soundcode bytes of a score text. The first warnings (at most
// Warnings::kept) become the warnings' text; zub_warnings_total counts them
// all.
ZUB_EXPORT(zub_convert) void zubConvert(const std::uint8_t *score, std::size_t size)
{
    MemorySource in(score, size);
    MemorySink out;
    Warnings warnings;
    warningText.clear();
    warningTotal = 0;
    throwIf(convertStream(in, out, &warnings));
    for (const Warning &w : warnings.first()) {
        const std::string line = std::to_string(w.line) + "\t" + w.what + "\n";
        warningText.insert(warningText.end(), line.begin(), line.end());
    }
    warningTotal = warnings.total();
    keep(std::move(out.bytes));
}

// How many warnings the last conversion found, those past the first
// included.
ZUB_EXPORT(zub_warnings_total) double zubWarningsTotal()
{
    return static_cast<double>(warningTotal);
}

// The score text of a soundcode file.
ZUB_EXPORT(zub_dump) void zubDump(const std::uint8_t *soundcode, std::size_t size)
{
    MemorySource in(soundcode, size);
    MemorySink out;
    dumpSoundcode(in, out);
    keep(std::move(out.bytes));
}

// Every sample of a song, the final row included, as little-endian 16-bit
// samples (the module's own byte order).
ZUB_EXPORT(zub_render) void zubRender(const std::uint8_t *soundcode, std::size_t size)
{
    MemorySource in(soundcode, size);
    Song song = orThrow(openSong(in));
    std::vector<std::uint8_t> samples;
    // Room for the whole rows the bytes hold and the final one at once (up
    // to 64 MiB), rather than growing and copying as they come.
    const unsigned channels = std::max(song.channelCount(), 1u);
    const std::uint64_t rows =
        (size - std::min<std::uint64_t>(size, soundcode::headerSize(channels))) / soundcode::rowSize(channels) + 1;
    samples.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(rows * song.samplesPerRow() * sizeof(Sample), std::uint64_t{64} << 20)));
    while (nextRow(song)) {
        const auto *row = reinterpret_cast<const std::uint8_t *>(song.mix());
        samples.insert(samples.end(), row, row + song.samplesPerRow() * sizeof(Sample));
    }
    throwIf(song.problem());
    keep(std::move(samples));
}

// The samples that zub_render --normalize writes: the song's peak brought
// to -1 dBFS.
ZUB_EXPORT(zub_render_normalized) void zubRenderNormalized(const std::uint8_t *soundcode, std::size_t size)
{
    Sample peak = 0;
    {
        MemorySource in(soundcode, size);
        Song song = orThrow(openSong(in));
        while (nextRow(song))
            peak = std::max(peak, peakOf(song.mix(), song.samplesPerRow()));
        throwIf(song.problem());
    }
    const double scale = normalizingScale(peak);
    MemorySource in(soundcode, size);
    Song song = orThrow(openSong(in));
    std::vector<Sample> louder(song.samplesPerRow());
    std::vector<std::uint8_t> samples;
    while (nextRow(song)) {
        applyScale(song.mix(), louder.data(), song.samplesPerRow(), scale);
        const auto *row = reinterpret_cast<const std::uint8_t *>(louder.data());
        samples.insert(samples.end(), row, row + song.samplesPerRow() * sizeof(Sample));
    }
    keep(std::move(samples));
}

namespace {

// Zero-ended strings, one after another.
std::vector<std::string> strings(const std::uint8_t *bytes, std::size_t size)
{
    std::vector<std::string> list;
    for (std::size_t at = 0, start = 0; at < size; ++at)
        if (bytes[at] == 0) {
            list.emplace_back(reinterpret_cast<const char *>(bytes) + start, at - start);
            start = at + 1;
        }
    return list;
}

Imported importedMidi(const std::uint8_t *midi, std::size_t size, const std::uint8_t *options,
                      std::size_t optionsSize)
{
    MidiFile file;
    MidiProblem problem;
    if (!readMidiFile(midi, size, file, problem))
        throwToHost(problem.what);
    Imported song;
    if (!importMidi(file, orThrow(parseImportOptions(strings(options, optionsSize))), song, problem))
        throwToHost(problem.what);
    const std::string summary = describe(song.report);
    warningText.assign(summary.begin(), summary.end());
    return song;
}

} // namespace

// The song of a Standard MIDI File, imported with zub_import's options:
// its command-line arguments, each ended by a zero byte (none for the
// defaults). The summary line is kept as the warnings' text.
ZUB_EXPORT(zub_import_midi) void zubImportMidi(const std::uint8_t *midi, std::size_t size,
                                               const std::uint8_t *options, std::size_t optionsSize)
{
    keep(importedMidi(midi, size, options, optionsSize).soundcode);
}

// The same import as the song file zub_import writes for NAME.zubsong.
ZUB_EXPORT(zub_import_midi_song) void zubImportMidiSong(const std::uint8_t *midi, std::size_t size,
                                                        const std::uint8_t *options, std::size_t optionsSize)
{
    const Imported song = importedMidi(midi, size, options, optionsSize);
    SongFile file;
    MidiProblem problem;
    if (!importedSongFile(song, file, problem))
        throwToHost(problem.what);
    MemorySink text;
    writeSongFile(file, text);
    keep(std::move(text.bytes));
}

// The parts of a Standard MIDI File and the channels each takes with
// zub_import's options, for the import dialog: a line "format N", then a
// line per part, "SELECTOR TAB PERCUSSION TAB CHOSEN TAB NOTES TAB
// FIRST-CHANNEL TAB CHANNELS TAB NAME" (flags 0 or 1, channels from 0), and
// where the import fails, a last line "problem TAB WHAT". The summary line
// of an import that works is kept as the warnings' text.
ZUB_EXPORT(zub_midi_parts) void zubMidiParts(const std::uint8_t *midi, std::size_t size, const std::uint8_t *options,
                                             std::size_t optionsSize)
{
    MidiFile file;
    MidiProblem problem;
    if (!readMidiFile(midi, size, file, problem))
        throwToHost(problem.what);
    const ImportOptions chosen = orThrow(parseImportOptions(strings(options, optionsSize)));
    Imported song;
    const bool imported = importMidi(file, chosen, song, problem);
    std::string text = "format " + std::to_string(file.format) + "\n";
    for (const ImportedPart &p : song.parts)
        text += std::to_string(p.selector) + "\t" + (p.percussion ? "1" : "0") + "\t" + (p.chosen ? "1" : "0") +
                "\t" + std::to_string(p.notes) + "\t" + std::to_string(p.firstChannel) + "\t" +
                std::to_string(p.channels) + "\t" + p.name + "\n";
    if (!imported)
        text += "problem\t" + problem.what + "\n";
    const std::string summary = imported ? describe(song.report) : "";
    warningText.assign(summary.begin(), summary.end());
    keep(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The song as a Standard MIDI File, as zub_render SONG FILE.mid writes it:
// names holds the title and each channel's part, each ended by a zero byte
// (none for a song without them).
ZUB_EXPORT(zub_export_midi) void zubExportMidi(const std::uint8_t *soundcode, std::size_t size,
                                               const std::uint8_t *names, std::size_t namesSize)
{
    const std::vector<std::string> given = strings(names, namesSize);
    MidiNames named;
    if (!given.empty()) {
        named.title = given.front();
        named.channels.assign(given.begin() + 1, given.end());
    }
    keep(orThrow(exportMidi(soundcode, size, named)));
}

// Checks that bytes are a whole song (a complete header, whole row pairs)
// without rendering it; fails with the engine's message where they are not.
// Returns the number of rows, the last one possibly part of a row.
ZUB_EXPORT(zub_check) double zubCheck(const std::uint8_t *soundcode, std::size_t size)
{
    const soundcode::Header header = orThrow(soundcode::readHeader(soundcode, size));
    const std::size_t body = size - header.size();
    if (body % soundcode::pairSize != 0) {
        // Where the engine stops: the last pair's note byte has no voice byte.
        const std::size_t pairs = body / soundcode::pairSize;
        throwToHost(soundcode::cutPair(pairs / header.channelCount, pairs % header.channelCount).what);
    }
    const std::size_t pairs = body / soundcode::pairSize;
    return static_cast<double>((pairs + header.channelCount - 1) / header.channelCount);
}

namespace {

RenderOptions withPeaks()
{
    RenderOptions options;
    options.measurePeaks = true;
    return options;
}

// A row index from the page: whole, from 0, and within what a double holds
// exactly.
std::uint64_t rowIndex(double row)
{
    return static_cast<std::uint64_t>(std::clamp(row, 0.0, 9007199254740992.0));
}

} // namespace

// A song rendered a row at a time, for live playback: it keeps its own copy
// of the bytes, so it can start again from the top to seek.
struct Player {
    Player(const std::uint8_t *soundcode, std::size_t size)
        : bytes(soundcode, soundcode + size), source(bytes.data(), bytes.size()),
          song(orThrow(openSong(source, nullptr, withPeaks())))
    {
    }
    std::vector<std::uint8_t> bytes;
    MemorySource source;
    Song song;
};

ZUB_EXPORT(zub_player_open) Player *zubPlayerOpen(const std::uint8_t *soundcode, std::size_t size)
{
    return new Player(soundcode, size);
}

ZUB_EXPORT(zub_player_close) void zubPlayerClose(Player *player)
{
    delete player;
}

ZUB_EXPORT(zub_player_tempo) unsigned zubPlayerTempo(const Player *player)
{
    return player->song.tempo();
}

ZUB_EXPORT(zub_player_channels) unsigned zubPlayerChannels(const Player *player)
{
    return player->song.channelCount();
}

ZUB_EXPORT(zub_player_samples_per_row) std::uint32_t zubPlayerSamplesPerRow(const Player *player)
{
    return player->song.samplesPerRow();
}

// The rows rendered so far: the index of the next row.
ZUB_EXPORT(zub_player_row) double zubPlayerRow(const Player *player)
{
    return static_cast<double>(player->song.rows());
}

// Renders the next row; its samples are at zub_player_samples. 0 once the
// song has ended.
ZUB_EXPORT(zub_player_next) int zubPlayerNext(Player *player)
{
    if (nextRow(player->song))
        return 1;
    throwIf(player->song.problem());
    return 0;
}

ZUB_EXPORT(zub_player_samples) const Sample *zubPlayerSamples(const Player *player)
{
    return player->song.mix();
}

// Each channel's largest magnitude in the row just rendered, for meters.
ZUB_EXPORT(zub_player_peaks) const int *zubPlayerPeaks(const Player *player)
{
    return player->song.peaks();
}

// Swaps in an edited song with the very same header: the rows not yet
// rendered come from the new bytes and the voices go on as they are, so an
// edit is heard from the next row on. 0 (and nothing changed) where the
// headers differ or the song has ended.
ZUB_EXPORT(zub_player_replace) int zubPlayerReplace(Player *player, const std::uint8_t *soundcode,
                                                    std::size_t size)
{
    const std::size_t header = soundcode::headerSize(player->song.channelCount());
    if (player->song.ended() || size < header || player->bytes.size() < header ||
        !std::equal(soundcode, soundcode + header, player->bytes.begin()))
        return 0;
    const std::size_t at = player->source.at();
    player->bytes.assign(soundcode, soundcode + size);
    player->source = MemorySource(player->bytes.data(), player->bytes.size());
    player->source.seek(at);
    replaceInput(player->song, player->source);
    return 1;
}

// Makes row the next row to render without starting again: the voices go
// on as they are (a loop back sounds as a tracker's does, its echoes running
// on). Past the song's end, the song ends.
ZUB_EXPORT(zub_player_jump) void zubPlayerJump(Player *player, double row)
{
    jumpToRow(player->song, rowIndex(row));
}

// The echo length in samples that a delay time gets at a tempo byte, for
// the studio's channel settings.
ZUB_EXPORT(zub_delay_length) unsigned zubDelayLength(unsigned tempoByte, unsigned delayTime)
{
    using namespace soundcode;
    return delayLength(static_cast<std::uint8_t>(delayTime),
                       msPer16th(tempoFromByte(static_cast<std::uint8_t>(tempoByte))));
}

// Leaves a channel out of the mix (or takes it back in) from the next row
// on; the song itself does not change.
ZUB_EXPORT(zub_player_mute) void zubPlayerMute(Player *player, unsigned channel, int muted)
{
    if (channel >= player->song.channelCount())
        return;
    RenderOptions options = player->song.options();
    options.muted[channel] = muted != 0;
    setOptions(player->song, options);
}

// Makes row the next row to render. Every row depends on the echo and
// resonator state that the rows before it left, so the song is rendered
// again from the top up to it. Returns the row reached: fewer when the song
// ends first.
ZUB_EXPORT(zub_player_seek) double zubPlayerSeek(Player *player, double row)
{
    return static_cast<double>(seekToRow(player->song, rowIndex(row)));
}

// The soundcode layout, for the page's layout module (web/src/layout.ts),
// whose test compares every zub_layout_ export with its constant of the same
// name.
#define ZUB_LAYOUT(name, value)                                                                    \
    ZUB_EXPORT(zub_layout_##name) unsigned zubLayout_##name() { return value; }
ZUB_LAYOUT(tempo_offset, soundcode::tempoOffset)
ZUB_LAYOUT(last_channel_index_offset, soundcode::lastChannelIndexOffset)
ZUB_LAYOUT(first_channel_offset, soundcode::delayTimeOffset(0))
ZUB_LAYOUT(channel_header_size, soundcode::delayTimeOffset(1) - soundcode::delayTimeOffset(0))
ZUB_LAYOUT(feedback_offset, soundcode::feedbackOffset(0) - soundcode::delayTimeOffset(0))
ZUB_LAYOUT(mix_offset, soundcode::mixOffset(0) - soundcode::delayTimeOffset(0))
ZUB_LAYOUT(header_size_of_one_channel, soundcode::headerSize(1))
ZUB_LAYOUT(header_size_of_256_channels, soundcode::headerSize(256))
ZUB_LAYOUT(counter_reset_mask, soundcode::counterResetMask)
ZUB_LAYOUT(decay_mask, soundcode::decayMask)
ZUB_LAYOUT(note_mask, soundcode::noteMask)
ZUB_LAYOUT(glide_mask, soundcode::glideMask)
ZUB_LAYOUT(impulse_mask, soundcode::impulseMask)
ZUB_LAYOUT(resonance_mask, soundcode::resonanceMask)
ZUB_LAYOUT(default_tempo, soundcode::defaultTempo)
ZUB_LAYOUT(sample_rate, soundcode::sampleRate)
ZUB_LAYOUT(samples_per_millisecond, soundcode::samplesPerMillisecond)
ZUB_LAYOUT(max_channels, soundcode::channelCountFromByte(0xFF))
#undef ZUB_LAYOUT

// The length in samples of one cycle of a note as the engine plays it (its
// whole period less one), for the studio's tuning display.
ZUB_EXPORT(zub_note_cycle) unsigned zubNoteCycle(unsigned note)
{
    return static_cast<unsigned>(cycleLength(static_cast<std::uint16_t>(notePeriod(note & soundcode::noteMask))));
}

// The song file (.zubsong). The page keeps a song's structure in its own
// objects and hands it to these as a song record (song/song_record.h); the
// module alone reads, writes, flattens and finds it. Each returns 0 with its
// result in place, or, with the problem's text as the result, the line of a
// song file's error (1 or more) or -1 for any other problem. None of them
// fails the instance.

namespace {

// The most soundcode a flattening may make in memory.
constexpr std::uint64_t flattenedInMemory = std::uint64_t{1} << 28;

int problemResult(const SongProblem &problem)
{
    keep(std::vector<std::uint8_t>(problem.what.begin(), problem.what.end()));
    return problem.line > 0 ? static_cast<int>(problem.line) : -1;
}

int flattenedResult(const SongFile &song)
{
    const std::uint64_t size = flattenedSize(song);
    if (size > flattenedInMemory)
        return problemResult({0, "the song flattens to " + std::to_string(size) + " bytes, more than the " +
                                     std::to_string(flattenedInMemory) + " that are kept in memory"});
    MemorySink out;
    flattenSong(song, out);
    keep(std::move(out.bytes));
    return 0;
}

int writtenResult(const SongFile &song)
{
    MemorySink out;
    writeSongFile(song, out);
    keep(std::move(out.bytes));
    return 0;
}

std::string_view textOf(const std::uint8_t *bytes, std::size_t size)
{
    return {reinterpret_cast<const char *>(bytes), size};
}

} // namespace

// Whether bytes start as a song file, as the programs tell one by its first
// line; one with a byte order mark before zubsong counts too, so that the
// reader says what is wrong with it.
ZUB_EXPORT(zub_song_looks) int zubSongLooks(const std::uint8_t *head, std::size_t size)
{
    return looksLikeSongFile(head, size) || looksLikeMarkedSongFile(head, size) ? 1 : 0;
}

// The text of a song record, as zub_dump --song and the writer lay it out.
ZUB_EXPORT(zub_song_write) int zubSongWrite(const std::uint8_t *record, std::size_t size)
{
    SongFile song;
    SongProblem problem;
    if (!decodeSongRecord(record, size, song, problem))
        return problemResult(problem);
    return writtenResult(song);
}

// The soundcode of a song record: what zub_build writes for its text.
ZUB_EXPORT(zub_song_flatten) int zubSongFlatten(const std::uint8_t *record, std::size_t size)
{
    SongFile song;
    SongProblem problem;
    if (!decodeSongRecord(record, size, song, problem))
        return problemResult(problem);
    return flattenedResult(song);
}

// The soundcode of a song file's text.
ZUB_EXPORT(zub_song_flatten_text) int zubSongFlattenText(const std::uint8_t *text, std::size_t size)
{
    SongFile song;
    SongProblem problem;
    if (!readSongFile(textOf(text, size), song, problem))
        return problemResult(problem);
    return flattenedResult(song);
}

// The song record of a song as a user opens it, in one call: a song file's
// text read (kind 0), soundcode's structure found as zub_dump --song finds
// it (kind 1), a score text converted and its structure found (kind 2,
// the converter's warnings kept as zub_convert's are), or kind 3, a song
// file or soundcode by the first line.
ZUB_EXPORT(zub_song_open) int zubSongOpen(const std::uint8_t *bytes, std::size_t size, int kind)
{
    warningText.clear();
    warningTotal = 0;
    if (kind == 3)
        kind = looksLikeSongFile(bytes, size) || looksLikeMarkedSongFile(bytes, size) ? 0 : 1;
    SongFile song;
    SongProblem problem;
    if (kind == 0) {
        if (!readSongFile(textOf(bytes, size), song, problem))
            return problemResult(problem);
    } else if (kind == 2) {
        zubConvert(bytes, size);
        if (!findSongStructure(result.data(), result.size(), song, problem))
            return problemResult(problem);
    } else if (!findSongStructure(bytes, size, song, problem)) {
        return problemResult(problem);
    }
    keep(encodeSongRecord(song));
    return 0;
}

// The song file text of soundcode of whole rows, its structure found: what
// zub_dump --song prints.
ZUB_EXPORT(zub_song_find) int zubSongFind(const std::uint8_t *soundcode, std::size_t size)
{
    SongFile song;
    SongProblem problem;
    if (!findSongStructure(soundcode, size, song, problem))
        return problemResult(problem);
    return writtenResult(song);
}
