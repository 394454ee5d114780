#!/bin/bash
# The Windows dependency prefix (Qt, MuPDF, OpenCV, GoogleTest, ... cross-built for MinGW-w64).
# Building it from sources takes most of an hour on two cores, so it is kept in a cache outside
# the clone, keyed by the hash of the scripts and source versions that make it, and a compressed
# copy made by this script is kept in the repository (windows/deps/win64-prefix.tar.xz).
#
#   scripts/windows-prefix.sh path     print the prefix folder, making it first if needed: from the
#                                      cache, else from the repository's copy when its key matches,
#                                      else built from sources (scripts/build-windows-deps.sh)
#   scripts/windows-prefix.sh key      print the key
#   scripts/windows-prefix.sh pack     build from sources and write the repository's copy and its key
#   scripts/windows-prefix.sh verify   build from sources and check the result matches the copy byte for byte
#
# VELMARIS_CACHE (default ~/.cache/velmaris) holds the unpacked prefixes; a build from sources
# happens in VELMARIS_WIN_BUILD_ROOT (default /tmp/velmaris-win-build, about 2 GB).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
deps=$here/windows/deps
archive=$deps/win64-prefix.tar.xz
keyfile=$deps/win64-prefix.key
cache=${VELMARIS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velmaris}
# Text files of an installed prefix name its own folder; the archive holds this word instead.
MARK=@VELMARIS_WIN_PREFIX@
export SOURCE_DATE_EPOCH=1700000000 LC_ALL=C TZ=UTC

key() {
    (cd "$here" && cat scripts/build-windows-deps.sh scripts/windows-prefix.sh \
        windows/deps/sources.txt windows/deps/toolchain.cmake windows/deps/gumbo_stub.c) |
        sha256sum | cut -c1-16
}

# A prefix folder's contents as a reproducible tar stream: sorted entries, fixed times and owners,
# its own path in text files replaced by $MARK.
tar_of() { # PREFIX
    local prefix=$1 stage
    stage=$(mktemp -d)
    cp -a "$prefix" "$stage/win64"
    grep -rlIZ -F "$prefix" "$stage/win64" | xargs -0 -r sed -i "s|$prefix|$MARK|g"
    tar --sort=name --format=gnu --mtime=@$SOURCE_DATE_EPOCH --owner=0 --group=0 --numeric-owner \
        --mode='u+rwX,go+rX,go-w' -C "$stage" -cf - win64
    rm -rf "$stage"
}

# Builds the prefix from sources and prints its folder. Always the same folders, so that the
# few binary files that name their install folder (OpenCV's build information) come out the same.
build_from_sources() {
    local root=${VELMARIS_WIN_BUILD_ROOT:-/tmp/velmaris-win-build}
    rm -rf "$root/prefix"
    "$here/scripts/build-windows-deps.sh" "$root/prefix" "$root/work" >&2
    echo "$root/prefix"
}

# Unpacks the repository's copy to DEST (whose text files then name DEST).
unpack() { # DEST
    local dest=$1 tmp
    tmp=$dest.unpack.$$
    rm -rf "$tmp"
    mkdir -p "$tmp"
    xz -dc "$archive" | tar -C "$tmp" -xf -
    grep -rlIZ -F "$MARK" "$tmp/win64" | xargs -0 -r sed -i "s|$MARK|$dest|g"
    mv "$tmp/win64" "$dest"
    rmdir "$tmp"
}

cmd_path() {
    local k dest built
    k=$(key)
    dest=$cache/win64-prefix-$k
    mkdir -p "$cache"
    exec 9>"$cache/.win64-prefix.lock"
    flock 9
    if [ ! -f "$dest/.complete" ]; then
        rm -rf "$dest"
        if [ -f "$archive" ] && [ "$(cat "$keyfile" 2>/dev/null)" = "$k" ]; then
            echo "windows prefix: unpacking $(basename "$archive") to $dest" >&2
            unpack "$dest"
        else
            echo "windows prefix: no copy for key $k; building from sources (about an hour on two cores)" >&2
            built=$(build_from_sources)
            # The same path rewriting as the repository's copy, so both give the same folder.
            rm -rf "$dest.tmp"
            tar_of "$built" | tar -C "$cache" -xf - --transform "s|^win64|$(basename "$dest").tmp|"
            grep -rlIZ -F "$MARK" "$dest.tmp" | xargs -0 -r sed -i "s|$MARK|$dest|g"
            mv "$dest.tmp" "$dest"
        fi
        touch "$dest/.complete"
    fi
    echo "$dest"
}

cmd_pack() {
    local prefix=${VELMARIS_WIN_BUILT_PREFIX:-}
    [ -n "$prefix" ] || prefix=$(build_from_sources)
    tar_of "$prefix" | xz -9 -T1 >"$archive.new"
    mv "$archive.new" "$archive"
    key >"$keyfile"
    echo "wrote $archive ($(du -h "$archive" | cut -f1)), key $(cat "$keyfile")"
}

cmd_verify() {
    local prefix a b
    prefix=$(build_from_sources)
    a=$(tar_of "$prefix" | sha256sum | cut -d' ' -f1)
    b=$(xz -dc "$archive" | sha256sum | cut -d' ' -f1)
    [ "$(cat "$keyfile")" = "$(key)" ] || { echo "key of $archive is stale: run pack" >&2; exit 1; }
    if [ "$a" = "$b" ]; then
        echo "rebuilt prefix matches $(basename "$archive") ($a)"
        return 0
    fi
    echo "rebuilt prefix differs from $(basename "$archive"):" >&2
    local old new
    old=$(mktemp -d) new=$(mktemp -d)
    xz -dc "$archive" | tar -C "$old" -xf -
    tar_of "$prefix" | tar -C "$new" -xf -
    diff -rq "$old" "$new" >&2 || true
    rm -rf "$old" "$new"
    exit 1
}

case "${1:-}" in
    path) cmd_path ;;
    key) key ;;
    pack) cmd_pack ;;
    verify) cmd_verify ;;
    *) sed -n 2,15p "$0"; exit 2 ;;
esac
