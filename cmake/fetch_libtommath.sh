#!/usr/bin/env bash
# Fetches and unpacks Debian's LibTomMath source package into the given folder, as whoever runs the
# build: apt works on a private copy of this machine's package sources, turned to source packages.
#   fetch_libtommath.sh <folder>     prints the unpacked source folder
set -euo pipefail
folder="$(realpath -m "$1")"
apt_root="$folder/apt"
rm -rf "$apt_root"
mkdir -p "$apt_root/sources.list.d" "$apt_root/lists/partial" "$apt_root/cache/archives/partial"

[[ -f /etc/apt/sources.list ]] && sed -n 's/^deb\s/deb-src /p' /etc/apt/sources.list >"$apt_root/sources.list"
touch "$apt_root/sources.list"
for sources in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [[ -f "$sources" ]] || continue
  case "$sources" in
    *.list) sed -n 's/^deb\s/deb-src /p' "$sources" ;;
    *.sources) sed 's/^Types:.*/Types: deb-src/' "$sources" ;;
  esac >"$apt_root/sources.list.d/$(basename "$sources")"
done

apt=(apt-get -qq
  -o "Dir::Etc::SourceList=$apt_root/sources.list"
  -o "Dir::Etc::SourceParts=$apt_root/sources.list.d"
  -o "Dir::State::Lists=$apt_root/lists"
  -o "Dir::Cache=$apt_root/cache"
  -o "Debug::NoLocking=true"
  -o "APT::Sandbox::User=$(id -un)")
# The log is shown only when something fails.
log="$folder/fetch.log"
cd "$folder"
if ! { "${apt[@]}" update && "${apt[@]}" source libtommath; } >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
find "$folder" -mindepth 2 -maxdepth 2 -name tommath.h -printf '%h\n' | head -n 1
