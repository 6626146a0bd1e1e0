#!/usr/bin/env bash
# Makes an update folder for the sample game games/demo:
#   make_demo_update.sh OUT [VERSION]
# OUT receives "update.ini", "demo.pak" (a kind-2 archive of version VERSION, default 2, holding
# the script "Script\update.txt") and "update.txt" (a listed file that is always copied).
# PAKPACK names the archive packer (default: pakpack on the PATH). Run "updater OUT" to apply it
# to the installed demo, which the registry names (see the README).
set -euo pipefail
out=${1:?usage: make_demo_update.sh OUT [VERSION]}
version=${2:-2}
pakpack=${PAKPACK:-pakpack}

mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/Script"
printf 'Update %s of the sample game.\r\n<END>\r\n' "$version" >"$work/Script/update.txt"
"$pakpack" -o "$out/demo.pak" -k 2 -V "$version" -C "$work" Script/update.txt

printf 'The sample game, brought up to version %s.\r\n' "$version" >"$out/update.txt"
# "update.ini" is code page 932 text: the title is the demo's "見本のゲーム", its Name that of
# games/demo/game.ini.
printf '[update]\r\nBrand=QuillMarc\r\nName=vnplayer-demo\r\nTitle=\x8c\xa9\x96\x7b\x82\xcc\x83\x51\x81\x5b\x83\x80\r\nVersion=1.%02d\r\nfile=demo.pak;update.txt\r\n' \
  "$version" >"$out/update.ini"
