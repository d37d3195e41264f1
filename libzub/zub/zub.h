/* zub/zub.h: the zub engine for C and C++ programs.
 *
 * A song (soundcode, or a song file's text) is opened from memory and
 * rendered into signed 16-bit mono samples at ZUB_SAMPLE_RATE, exactly the
 * samples of `zub_render SONG -`. Nothing here prints, exits or reads a
 * file; a problem is a message in the caller's buffer. Different songs may
 * be used from different threads at once; one song from one thread at a
 * time. See zub(3).
 *
 * Copyright the zub authors; MIT licence.
 */
#ifndef ZUB_ZUB_H
#define ZUB_ZUB_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZUB_SAMPLE_RATE 22000

typedef struct zub_song zub_song;

/* soundcode or a song file's text; NULL and a message on failure */
zub_song *zub_open(const void *data, size_t size, char *error, size_t error_size);
/* the next samples, 22000 Hz mono; 0 at the end */
size_t zub_render(zub_song *song, int16_t *out, size_t frames);
void zub_close(zub_song *song);

/* The song's channels (1 to 256), its tempo in beats per minute (a tempo
 * byte of 0 is 138) and the samples of one of its rows. */
unsigned zub_channels(const zub_song *song);
unsigned zub_tempo(const zub_song *song);
uint32_t zub_samples_per_row(const zub_song *song);
/* The rows the song plays, the silent row in which its soundcode ends
 * included; zub_rows x zub_samples_per_row samples in all. */
uint64_t zub_rows(const zub_song *song);
/* The row that the next sample rendered belongs to. */
uint64_t zub_row(const zub_song *song);
/* Makes the next sample the first of row, as if the song had been rendered
 * from the top up to it; returns the row reached (zub_rows at most, where
 * nothing is left to render). */
uint64_t zub_seek(zub_song *song, uint64_t row);
/* Leaves channel (from 0) out of the mix, or takes it back in (muted 0),
 * from the next row on; its echo runs on. 0 where the song has no such
 * channel, 1 otherwise. */
int zub_mute(zub_song *song, unsigned channel, int muted);

/* "1.0", the library's version. */
const char *zub_version(void);

#ifdef __cplusplus
}
#endif

#endif
