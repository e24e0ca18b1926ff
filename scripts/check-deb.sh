#!/usr/bin/env bash
# Checks the package that make deb built: lintian must find no error, and the package must carry
# the stripped program, its help files, the gzipped man page and the Debian doc files, all under
# /usr. Prints lintian's findings and the package's file list.
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(ls build/release/velloran_*.deb)
echo "deb: $deb"
allow_root=()
[ "$(id -u)" -eq 0 ] && allow_root=(--allow-root)
status=0
lintian "${allow_root[@]}" --fail-on error --pedantic "$deb" || status=1
files=$(dpkg-deb -c "$deb" | awk '{print substr($6, 2)}')
printf '%s\n' "$files" | grep -v '/$' | sed 's/^/deb:   /'
for need in /usr/games/velloran /usr/share/man/man1/velloran.1.gz \
  /usr/share/doc/velloran/copyright /usr/share/doc/velloran/changelog.Debian.gz \
  /usr/share/velloran/help/KEYS.HLP; do
  printf '%s\n' "$files" | grep -qx "$need" || { echo "deb: $need missing" >&2; status=1; }
done
if printf '%s\n' "$files" | grep -v '^/usr/'; then
  echo "deb: files outside /usr" >&2
  status=1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work"
for f in $(find "$work" -type f -perm -u+x); do
  if file "$f" | grep -q 'ELF' && ! file "$f" | grep -q ', stripped'; then
    echo "deb: ${f#"$work"} is not stripped" >&2
    status=1
  fi
done
version=$(dpkg-deb -f "$deb" Version)
if [ "$("$work/usr/games/velloran" --version)" != "velloran (Velloran Card Creator) ${version%-*}" ]; then
  echo "deb: the packaged program does not give its version" >&2
  status=1
fi
[ $status -eq 0 ] && echo "deb: package check passed"
exit $status
