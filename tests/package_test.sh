#!/usr/bin/env bash
# The Debian package: cpack makes zub_VERSION_ARCH.deb from the build (the
# studio's page built into build/web first), lintian finds no error in it,
# it holds what a system install needs, and its programs run from a
# dpkg -x of it.
#
#   tests/package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
problem() { echo "package: $*"; failed=1; }

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
deb=$build/package/zub_${version}_${arch}.deb
rm -f "$deb"
(cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; exit 1; }
[ -f "$deb" ] || { echo "package: no $deb"; exit 1; }

# lintian: errors fail, the rest is shown. The warnings left are those of
# one package holding the programs and the library (Debian would split it
# into zub, libzub1 and libzub-dev) and of a library outside the multiarch
# folder.
lintian --no-tag-display-limit "$deb" >"$scratch/lintian" 2>&1 || true
grep -E '^[EW]:' "$scratch/lintian" || true
if grep -q '^E:' "$scratch/lintian"; then problem "lintian reports errors"; fi

# The control fields: the libraries through dpkg-shlibdeps.
control=$(dpkg-deb -f "$deb")
for dependency in libc6 libstdc++6 libsndfile1 libasound2 zlib1g; do
    grep -q "^Depends:.*\b$dependency\b" <<<"$control" || problem "Depends lacks $dependency"
done
grep -q '^Recommends: xdg-utils' <<<"$control" || problem "no Recommends: xdg-utils"

# The contents.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$scratch/contents"
root=$scratch/root
dpkg -x "$deb" "$root"
programs=()
for program in "$root"/usr/bin/*; do programs+=("${program##*/}"); done
[ ${#programs[@]} -ge 7 ] || problem "only ${#programs[@]} programs: ${programs[*]}"
expected=(/usr/share/doc/zub/copyright /usr/share/doc/zub/changelog.gz
          /usr/share/mime/packages/zub.xml /usr/share/applications/zub-studio.desktop
          /usr/share/icons/hicolor/scalable/apps/zub.svg
          /usr/share/zub/studio/index.html /usr/share/zub/studio/zub.wasm /usr/share/zub/studio/sw.js
          /usr/share/zub/studio/demo.zubsong
          /usr/share/man/man5/zub-soundcode.5.gz /usr/share/man/man5/zub-song.5.gz
          /usr/include/zub/zub.h /usr/share/man/man3/zub.3.gz)
for file in libzub.so.1 libzub.so libzub.a pkgconfig/zub.pc; do
    grep -qE "^/usr/lib/(.*/)?$file\$" "$scratch/contents" || problem "no $file in /usr/lib"
done
for program in "${programs[@]}"; do
    expected+=("/usr/share/man/man1/$program.1.gz" "/usr/share/bash-completion/completions/$program")
done
for file in "${expected[@]}"; do
    grep -qx "$file" "$scratch/contents" || problem "missing $file"
done
if grep -q '\.d\.ts$' "$scratch/contents"; then problem "the page's TypeScript declarations are in it"; fi
cmp -s "$root/usr/share/doc/zub/copyright" "$source/packaging/copyright" || problem "copyright differs"
zcat "$root/usr/share/doc/zub/changelog.gz" | head -n 1 | grep -q "^zub ($version) " ||
    problem "the changelog's first entry is not of version $version"

# The MIME type: the database made from the entry alone tells a song file
# by its name and by its first bytes.
mkdir -p "$scratch/mime/packages"
cp "$root/usr/share/mime/packages/zub.xml" "$scratch/mime/packages/"
update-mime-database "$scratch/mime" >"$scratch/mime.log" 2>&1 || { cat "$scratch/mime.log"; problem "update-mime-database refused zub.xml"; }
grep -qx 'text/x-zubsong:\*\.zubsong' "$scratch/mime/globs" || problem "no glob *.zubsong in the MIME database"
grep -aq 'zubsong' "$scratch/mime/magic" || problem "no magic zubsong in the MIME database"
# The desktop entry opens song files with the studio.
desktop=$root/usr/share/applications/zub-studio.desktop
grep -qx 'Exec=zub_studio %f' "$desktop" || problem "the desktop entry does not start zub_studio with the file"
grep -qx 'MimeType=text/x-zubsong;audio/midi;' "$desktop" || problem "the desktop entry does not take text/x-zubsong and audio/midi"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || problem "desktop-file-validate refused the entry"
fi

# The programs run from the unpacked tree.
bin=$root/usr/bin
cd "$scratch"
printf '120 1 2 128 64\n1 0 33 0 0 0\n' >song.score
"$bin/zub_convert" song.score song.sc
[ "$(od -An -tx1 song.sc | tr -d ' \n')" = 7800028040a100 ] || problem "zub_convert wrote the wrong bytes"
"$bin/zub_render" "$source/examples/demo.zubsong" demo.raw 2>/dev/null
"$bin/zub_build" "$source/examples/demo.zubsong" demo.sc
"$bin/zub_dump" demo.sc >demo.score
"$bin/zub_import" "$source/examples/tune.mid" tune.sc 2>/dev/null
[ -s tune.sc ] || problem "zub_import wrote nothing"
mkdir home
printf 'pcm.!default {\n  type file\n  slave.pcm "null"\n  file "%s"\n  format "raw"\n}\n' "$scratch/alsa.raw" >home/.asoundrc
HOME=$scratch/home "$bin/zub_play" --output alsa demo.sc >/dev/null
cmp -s alsa.raw demo.raw || problem "zub_play --output alsa did not play zub_render's samples"
for program in "${programs[@]}"; do
    "$bin/$program" --version | grep -q "^$program $version\$" || problem "$program --version does not say $version"
    MANWIDTH=80 man -l "$root/usr/share/man/man1/$program.1.gz" >/dev/null 2>&1 || problem "man $program fails"
done
# The example links the unpacked library through its zub.pc.
export PKG_CONFIG_PATH=$(dirname "$(find "$root/usr/lib" -name zub.pc)")
cc "$source/examples/render.c" $(pkg-config --cflags --libs zub) -o render
LD_LIBRARY_PATH=$(pkg-config --variable=libdir zub) ./render "$source/examples/demo.zubsong" >library.raw 2>/dev/null
cmp -s library.raw demo.raw || problem "examples/render.c on the unpacked libzub did not write zub_render's samples"
grep -qx 'libzub 1 zub (>= '"$version"')' <(dpkg-deb -I "$deb" shlibs) || problem "no shlibs entry for libzub.so.1"
grep -qx 'activate-noawait ldconfig' <(dpkg-deb -I "$deb" triggers) || problem "no ldconfig trigger"
# zub_studio serves the installed page it finds beside its bin/.
"$bin/zub_studio" --no-browser --port 0 demo.sc >studio.out 2>studio.err &
studio=$!
for _ in $(seq 600); do grep -q '^zub studio: ' studio.out 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's|^zub studio: http://127.0.0.1:\([0-9]*\)/$|\1|p' studio.out)
if [ -n "$port" ]; then
    exec 3<>"/dev/tcp/127.0.0.1/$port"
    printf 'GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n' >&3
    answer=$(cat <&3)
    exec 3<&-
    grep -q '^HTTP/1.1 200 OK' <<<"$answer" || problem "zub_studio did not serve index.html"
    grep -q "^Content-Length: $(stat -c %s "$root/usr/share/zub/studio/index.html")"$'\r'"\$" <<<"$answer" ||
        problem "zub_studio served another index.html"
else
    problem "zub_studio did not print its address: $(cat studio.out studio.err)"
fi
kill "$studio" 2>/dev/null || true
wait "$studio" 2>/dev/null || true

if [ $failed -ne 0 ]; then exit 1; fi
echo "package: $(basename "$deb"), $(wc -l <"$scratch/contents") entries, lintian without errors, programs run from dpkg -x"
