#!/usr/bin/env bash
# Lays out the folder a Windows user runs, <build>/Tovrana/, and zips it to <build>/Tovrana-windows-x86_64.zip:
# tovrana.exe, the Qt DLLs and the plugins it uses, the compiler's run-time DLLs and Qt's Russian translation.
# Usage: deploy.sh <cross build folder> <folder holding qt6.4.2-mingw>
set -euo pipefail
build="$(cd "$1" && pwd)"
qt="$(cd "$2" && pwd)/qt6.4.2-mingw"
out="$build/Tovrana"
compiler=x86_64-w64-mingw32-g++-posix

rm -rf "$out" "$build/Tovrana-windows-x86_64.zip"
mkdir -p "$out/platforms" "$out/styles" "$out/imageformats" "$out/translations"
cp "$build/app/tovrana.exe" "$out/"
for dll in Qt6Core Qt6Gui Qt6Widgets; do
    cp "$qt/bin/$dll.dll" "$out/"
done
cp "$qt/plugins/platforms/qwindows.dll" "$out/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$out/styles/"
cp "$qt/plugins/imageformats/qico.dll" "$out/imageformats/"
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    cp "$(realpath "$("$compiler" -print-file-name="$dll")")" "$out/"
done
# Qt finds its translations in "translations" beside the executable when its DLLs lie there too.
for qm in qtbase_ru.qm; do
    cp "/usr/share/qt6/translations/$qm" "$out/translations/"
done
x86_64-w64-mingw32-strip --strip-unneeded "$out"/*.dll "$out"/*/*.dll "$out/tovrana.exe"
(cd "$build" && zip -qr9 Tovrana-windows-x86_64.zip Tovrana)
echo "$build/Tovrana-windows-x86_64.zip"
