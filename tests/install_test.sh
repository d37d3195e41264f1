#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed programs.
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/zub_convert bin/zub_play bin/zub_render bin/zub_dump bin/zub_import bin/zub_build bin/zub_diff \
         share/man/man1/zub_convert.1 share/man/man1/zub_play.1 share/man/man1/zub_render.1 \
         share/man/man1/zub_dump.1 share/man/man1/zub_import.1 share/man/man1/zub_build.1 \
         share/man/man1/zub_diff.1 \
         share/man/man5/zub-soundcode.5 share/man/man5/zub-song.5; do
    [ -f "$prefix/$f" ] || { echo "missing: $f"; exit 1; }
done
printf '120 1 2 128 64\n1 0 33 0 0 0\n' > "$prefix/song.score"
"$prefix/bin/zub_convert" "$prefix/song.score" "$prefix/song.sc"
[ "$(od -An -tx1 "$prefix/song.sc" | tr -d ' \n')" = 7800028040a100 ] ||
    { echo "installed zub_convert wrote the wrong bytes"; exit 1; }
"$prefix/bin/zub_dump" "$prefix/song.sc" > "$prefix/back.score"
"$prefix/bin/zub_convert" "$prefix/back.score" "$prefix/back.sc"
cmp "$prefix/song.sc" "$prefix/back.sc"
"$prefix/bin/zub_render" "$prefix/song.sc" "$prefix/song.wav" 2>/dev/null
[ -s "$prefix/song.wav" ]
if "$prefix/bin/zub_play" 2>"$prefix/err"; then exit 1; fi
[ "$(cat "$prefix/err")" = "usage: zzb_play filename" ]
"$prefix/bin/zub_import" --version | grep -q '^zub_import ' || { echo "installed zub_import did not answer"; exit 1; }
printf 'zubsong 1\ntempo 120\nchannels 1\necho 1 2 128 64\npattern a 1\nF-4 R... 00\norder a\n' > "$prefix/song.zubsong"
"$prefix/bin/zub_build" "$prefix/song.zubsong" "$prefix/built.sc"
cmp "$prefix/song.sc" "$prefix/built.sc"
"$prefix/bin/zub_diff" "$prefix/song.zubsong" "$prefix/song.sc" || { echo "installed zub_diff found a difference"; exit 1; }
echo "installed and ran the seven programs"
