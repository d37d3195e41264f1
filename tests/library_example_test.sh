#!/usr/bin/env bash
# examples/render.c built against an installed tree with
# `pkg-config --cflags --libs zub`, shared and static, writes the samples of
# `zub_render SONG -`; and the library leaves the process only by returning:
# it imports no exit, abort or output of the C library.
#
#   tests/library_example_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
pc=$(find "$prefix" -name zub.pc)
[ -n "$pc" ] || { echo "no zub.pc installed"; exit 1; }
export PKG_CONFIG_PATH=${pc%/zub.pc}
[ "$(pkg-config --modversion zub)" = "$(sed -n 's/^project(zub VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")" ]
libdir=$(pkg-config --variable=libdir zub)
# A sanitizer build's library needs the sanitizers' run-time in the program.
sanitize=
if grep -q '^ZUB_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then sanitize=-fsanitize=address,undefined; fi
cc -std=c99 -Wall -Wextra -Werror -pedantic $sanitize "$source/examples/render.c" $(pkg-config --cflags --libs zub) -o "$prefix/render"
cc -std=c99 -Wall -Wextra -Werror $sanitize "$source/examples/render.c" $(pkg-config --cflags zub) "$libdir/libzub.a" \
    $(pkg-config --libs-only-l --static zub | sed 's/-lzub//') -o "$prefix/render-static"
for song in "$source/examples/demo.zubsong" "$source/tests/conformance/four-random.sc" "$source/tests/conformance/max-channels.sc"; do
    "$build/bin/zub_render" "$song" - 2>/dev/null >"$prefix/expected.raw"
    LD_LIBRARY_PATH=$libdir "$prefix/render" "$song" >"$prefix/shared.raw" 2>/dev/null
    "$prefix/render-static" "$song" >"$prefix/static.raw" 2>/dev/null
    cmp "$prefix/expected.raw" "$prefix/shared.raw"
    cmp "$prefix/expected.raw" "$prefix/static.raw"
done
# A broken song: the example prints the library's message.
LD_LIBRARY_PATH=$libdir "$prefix/render" "$source/tests/conformance/cut-pair.sc" 2>"$prefix/err" >/dev/null && exit 1
[ "$(cat "$prefix/err")" = "$source/tests/conformance/cut-pair.sc: the file is cut between the note byte and the voice byte of row 1, channel 1" ]
# No way out but returning: nothing that exits, aborts or writes.
imports=$(nm -D --undefined-only "$libdir/libzub.so" | awk '{print $2}' | sed 's/@.*//')
for symbol in exit _exit _Exit abort quick_exit printf fprintf vfprintf puts fputs fwrite write perror syslog; do
    if grep -qx "$symbol" <<<"$imports"; then echo "libzub.so imports $symbol"; exit 1; fi
done
exports=$(nm -D --defined-only "$libdir/libzub.so" | awk '$2 == "T" {print $3}' | sed 's/@.*//' | sort | tr '\n' ' ')
[ "$exports" = "zub_channels zub_close zub_mute zub_open zub_render zub_row zub_rows zub_samples_per_row zub_seek zub_tempo zub_version " ] ||
    { echo "libzub.so exports: $exports"; exit 1; }
echo "the example, shared and static, wrote zub_render's samples"
