#!/usr/bin/env bash
# Lists what lies in the machine-wide XDG configuration folder (/etc/xdg) and the invoking
# user's configuration folder (~/.config and $XDG_CONFIG_HOME), and compares a later listing
# with a saved one: the test suites must leave both as they found them.
# Usage: scripts/machine-state.sh save <file>    write the listing to <file>
#        scripts/machine-state.sh check <file>   fail, naming each path, when anything is new,
#                                                changed or gone since <file> was saved
# A file is known by its type, size, modification time and link target; a folder by its name
# only, so one that only gained and lost files in between counts as unchanged.
set -euo pipefail
if [ $# -ne 2 ] || { [ "$1" != save ] && [ "$1" != check ]; }; then
  echo "usage: $0 save|check <file>" >&2
  exit 2
fi
folders=(/etc/xdg "${HOME:?}/.config")
if [ -n "${XDG_CONFIG_HOME:-}" ] && [ "$XDG_CONFIG_HOME" != "$HOME/.config" ]; then
  folders+=("$XDG_CONFIG_HOME")
fi

listing() {
  for folder in "${folders[@]}"; do
    [ -e "$folder" ] || continue
    # "<path>\t<what>": a folder, or a file with its type, size, mtime and link target.
    find "$folder" \( -type d -printf '%p\tfolder\n' \) -o -printf '%p\t%y %s %T@ %l\n' 2>/dev/null || true
  done | LC_ALL=C sort -u
}

if [ "$1" = save ]; then
  mkdir -p "$(dirname "$2")"
  listing >"$2"
  exit 0
fi

# Paths whose line differs, each with what became of it.
differences=$(LC_ALL=C join -t $'\t' -a 1 -a 2 -e '' -o 0,1.2,2.2 "$2" <(listing) |
  awk -F '\t' '$2 != $3 { print "  " ($2 == "" ? "new" : $3 == "" ? "gone" : "changed") ": " $1 }')
if [ -n "$differences" ]; then
  echo "the tests left changes in ${folders[*]} (or something else on this machine made them meanwhile):" >&2
  echo "$differences" >&2
  exit 1
fi
echo "unchanged by the tests: ${folders[*]}"
