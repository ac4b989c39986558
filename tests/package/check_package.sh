#!/usr/bin/env bash
# Builds the Debian package in a tree of its own (the "package" preset) and
# checks it: lintian without errors, warnings or informational tags; the
# desktop entry and the AppStream metadata valid, alone and together; the
# files it installs; the programs it ships (stripped, free of the tests'
# sanitizer hooks, looking for its help where the package puts it); the
# icon's vector form drawing the 32-pixel picture; and an install into and
# removal from a root of its own.
# Usage: check_package.sh SOURCE_DIR WORK_DIR
set -euo pipefail
export LC_ALL=C
src="$1"
work="$2"
tree="$work/tree"
mkdir -p "$work"
fail=0
problem() { echo "FAIL: $*" >&2; fail=1; }

cmake -S "$src" --preset package -B "$tree" >/dev/null
cmake --build "$tree" -j "$(nproc)" >/dev/null
rm -f "$tree"/speko_*.deb
(cd "$tree" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; exit 1; }
debs=("$tree"/speko_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: cpack made no single package" >&2; exit 1; }
deb="${debs[0]}"
echo "package: $deb"

# lintian: everything it says is shown; errors, warnings and the
# informational tags (hardening, stripping, spelling) fail, overrides aside.
lintian --pedantic --display-info --fail-on error,warning,info "$deb" || problem "lintian reports problems"

# What the package installs.
listed=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort)
expected=$(sort "$src/tests/package/contents.txt")
if [ "$listed" != "$expected" ]; then
  problem "the package's files differ from tests/package/contents.txt:"
  diff <(echo "$expected") <(echo "$listed") >&2 || true
fi

root="$work/root"
rm -rf "$root"
mkdir -p "$root"
dpkg-deb -x "$deb" "$root"

out=$(desktop-file-validate "$root/usr/share/applications/org.speko.speko.desktop" 2>&1) || problem "desktop-file-validate failed"
[ -z "$out" ] || problem "desktop-file-validate: $out"

out=$(appstreamcli validate --pedantic --no-net "$root/usr/share/metainfo/org.speko.speko.metainfo.xml" 2>&1) ||
  problem "appstreamcli validate failed"
if grep -qE '^[EWIP]: ' <<<"$out"; then problem "appstreamcli: $out"; fi
# The metadata together with what it refers to: the desktop entry, the icon.
out=$(appstreamcli validate-tree --pedantic --no-net "$root" 2>&1) || problem "appstreamcli validate-tree failed"
if grep -qE '^[EWIP]: ' <<<"$out"; then problem "appstreamcli validate-tree: $out"; fi

# The shipped programs: stripped, and the tree's unstripped ones link no
# sanitizer hooks of the tests.
for program in "$root"/usr/bin/*; do
  file -b "$program" | grep -q ', stripped' || problem "${program#"$root"} is not stripped"
done
for program in "$tree/shell/speko" "$tree/analyse/speko-analyse"; do
  if nm --defined-only "$program" | grep -E '__(tsan|lsan|asan)_default_(options|suppressions)'; then
    problem "$program carries the tests' sanitizer hooks"
  fi
done
grep -aqF '/usr/share/speko' "$root/usr/bin/speko" ||
  problem "the program does not look for its help in /usr/share/speko, where the package installs it"

# The scalable icon is the 32-pixel picture, pixel for pixel, at 32 pixels.
rsvg-convert -w 32 -h 32 "$root/usr/share/icons/hicolor/scalable/apps/speko.svg" -o "$work/svg-32.png"
differing=$(compare -metric AE "$work/svg-32.png" "$root/usr/share/icons/hicolor/32x32/apps/speko.png" null: 2>&1 || true)
[ "$differing" = "0" ] || problem "the SVG icon at 32 pixels differs from speko-32.png in $differing pixels"

# The toolkit's own texts in the program's language come from Qt's
# translations, which the package must bring along.
dpkg-deb -f "$deb" Depends | grep -qw 'qt6-translations-l10n' ||
  problem "the package does not depend on qt6-translations-l10n (the toolkit's texts in German)"

# Install into a root of its own and remove again: dpkg accepts the package,
# and the removal leaves nothing but dpkg's own records.
inst="$work/install-root"
rm -rf "$inst"
mkdir -p "$inst/var/lib/dpkg/info" "$inst/var/lib/dpkg/updates"
touch "$inst/var/lib/dpkg/status"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(fakeroot)
dpkg_in_root=("${as_root[@]}" dpkg --root="$inst" --log=/dev/null --force-not-root --force-script-chrootless)
"${dpkg_in_root[@]}" --force-depends -i "$deb" >/dev/null 2>"$work/dpkg-install.err" ||
  { cat "$work/dpkg-install.err" >&2; problem "dpkg -i into a private root failed"; }
installed=$(cd "$inst" && find usr -type f | sed 's|^|/|' | sort)
[ "$installed" = "$expected" ] || problem "dpkg installed other files than listed"
"${dpkg_in_root[@]}" --purge speko >/dev/null || problem "dpkg --purge failed"
left=$(cd "$inst" && find . -mindepth 1 -not -path './var' -not -path './var/lib' -not -path './var/lib/dpkg*')
[ -z "$left" ] || problem "the removal left: $left"

[ "$fail" -eq 0 ] && echo "package checks passed"
exit "$fail"
