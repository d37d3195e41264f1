/* render: a song into raw samples on standard output, through libzub.
 *
 *   cc render.c $(pkg-config --cflags --libs zub) -o render
 *   ./render song.zubsong | aplay -t raw -f S16_LE -r 22000 -c 1
 *
 * The bytes are those of `zub_render SONG -`: signed 16-bit little-endian
 * mono at 22000 Hz (on a little-endian machine). */

#include <stdio.h>
#include <stdlib.h>

#include <zub/zub.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: render SONG\n");
        return 1;
    }
    FILE *file = fopen(argv[1], "rb");
    if (file == NULL) {
        perror(argv[1]);
        return 1;
    }
    /* The whole file: soundcode or a song file's text. */
    size_t size = 0, room = 1 << 16;
    unsigned char *data = malloc(room);
    for (size_t n; data != NULL && (n = fread(data + size, 1, room - size, file)) > 0;) {
        size += n;
        if (size == room)
            data = realloc(data, room *= 2);
    }
    fclose(file);
    if (data == NULL) {
        fprintf(stderr, "%s: out of memory\n", argv[1]);
        return 1;
    }

    char error[256];
    zub_song *song = zub_open(data, size, error, sizeof error);
    free(data);
    if (song == NULL) {
        fprintf(stderr, "%s: %s\n", argv[1], error);
        return 1;
    }
    fprintf(stderr, "%s: %u channels, tempo %u, %llu rows\n", argv[1], zub_channels(song), zub_tempo(song),
            (unsigned long long)zub_rows(song));
    int16_t samples[4096];
    for (size_t n; (n = zub_render(song, samples, 4096)) > 0;) {
        if (fwrite(samples, sizeof samples[0], n, stdout) != n) {
            perror("standard output");
            zub_close(song);
            return 1;
        }
    }
    zub_close(song);
    return fflush(stdout) == 0 ? 0 : 1;
}
