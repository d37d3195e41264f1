# Sourced by the scripts: installs the Debian packages the build and the tests
# need when one is missing. Installing needs root; otherwise it only says what
# is missing.

zub_packages=(cmake make g++ pkg-config libgtest-dev libsndfile1-dev
              libbenchmark-dev nettle-dev alsa-oss libasound2-dev zlib1g-dev util-linux groff-base)

zub_install_missing() {
    local missing=() p
    for p in "${zub_packages[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing packages: ${missing[*]} (run as root to install them)" >&2
        return 0
    fi
    echo "installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    # Another install (another checkout's tests) may hold the package lock
    # for a while: wait for it instead of failing.
    (
        flock -w 1800 9 || true
        apt-get -o DPkg::Lock::Timeout=900 update -qq
        apt-get -o DPkg::Lock::Timeout=900 install -y -qq "${missing[@]}" >/dev/null
    ) 9>/var/lock/zub-apt.lock
}
