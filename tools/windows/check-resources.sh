#!/usr/bin/env bash
# Checks what the shell and the loader read from the program file: the icon group (the 256×256 application icon),
# the version information (product "Tovrana", company "Mirrowen", the version) and the manifest (Windows 10/11,
# long paths, no DPI setting of its own). Usage: check-resources.sh <tovrana.exe> <version>
set -euo pipefail
exe=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "check-resources: $exe: $*" >&2
    exit 1
}

wrestool -l "$exe" >"$work/list" || fail "no resources"
for type in 14 16 24; do
    grep -q -- "--type=$type " "$work/list" || fail "no resource of type $type: $(tr '\n' ' ' <"$work/list")"
done

wrestool -x --type=14 "$exe" -o "$work/icon.ico"
icotool -l "$work/icon.ico" | grep -q -- '--width=256 --height=256 --bit-depth=32' ||
    fail "the icon group holds no 256×256 image of 32 bits: $(icotool -l "$work/icon.ico" | tr '\n' ' ')"
# wrestool puts the group back together as an ICO file (with some padding behind it).
ico="$(dirname "$0")/../../resources/app.ico"
cmp -s -n "$(stat -c %s "$ico")" "$work/icon.ico" "$ico" || fail "the icon is not resources/app.ico"

# The version block's texts are UTF-16; without their zero bytes each key runs straight into its value.
wrestool -x --raw --type=16 "$exe" | tr -d '\000' >"$work/version"
for pair in "CompanyNameMirrowen" "ProductNameTovrana" "ProductVersion$version" "FileVersion$version" \
    "OriginalFilenametovrana.exe"; do
    grep -aq -- "$pair" "$work/version" || fail "version information without $pair"
done

wrestool -x --raw --type=24 "$exe" >"$work/manifest"
grep -q '<ws2:longPathAware>true</ws2:longPathAware>' "$work/manifest" || fail "manifest without longPathAware"
grep -q 'supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"' "$work/manifest" ||
    fail "manifest without Windows 10/11"
! grep -qi 'dpiAware' "$work/manifest" || fail "manifest sets a DPI awareness, which is Qt's to choose"
echo "$exe: icon group, version $version, manifest with longPathAware"
