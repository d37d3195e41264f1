#!/usr/bin/env bash
# The bash completion of every program: options and their values from the
# program's own help, and the files it reads. Run with the programs' folder.
set -u
bin=$1
script=$2
cd "$(mktemp -d)" || exit 1
trap 'rm -rf "$PWD"' EXIT
touch song.sc song.zubsong tune.mid tune.score notes.txt
mkdir songs
status=0
# complete WORDS...: the candidates for the last word, sorted, on one line.
complete_words() {
    bash -c '
        source /usr/share/bash-completion/bash_completion 2>/dev/null
        source "$0"
        COMP_WORDS=("${@:1}")
        COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
        _zub "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "
    ' "$script" "$@"
}
check() {
    local expected=$1
    shift
    local got
    got=$(complete_words "$@")
    if [ "$got" != "$expected" ]; then
        echo "completing '$*': got '$got', expected '$expected'"
        status=1
    fi
}
check "--output " "$bin/zub_play" --o
check "alsa oss " "$bin/zub_play" --output ""
check "alsa " "$bin/zub_play" --output a
check "song.sc song.zubsong songs " "$bin/zub_play" s
check "--json " "$bin/zub_render" --j
check "keep skip " "$bin/zub_import" --drums ""
check "impulse pulse " "$bin/zub_import" --wave ""
check "auto " "$bin/zub_import" --grid ""
check "" "$bin/zub_import" --tempo ""
check "songs tune.mid " "$bin/zub_import" ""
check "notes.txt songs tune.score " "$bin/zub_convert" ""
check "--no-browser " "$bin/zub_studio" --n
check "" "$bin/zub_studio" --port ""
check "notes.txt song.sc song.zubsong songs tune.mid tune.score " "$bin/zub_studio" ""
check "song.zubsong songs " "$bin/zub_build" ""
check "song.sc song.zubsong songs " "$bin/zub_diff" ""
check "--max " "$bin/zub_diff" --m
# Every program is completed by the script.
for program in "$bin"/zub_*; do
    name=${program##*/}
    grep -q "^complete -F _zub .*\\b$name\\b" "$script" || { echo "no completion for $name"; status=1; }
done
exit $status
