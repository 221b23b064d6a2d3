#!/usr/bin/env bash
# In a staged install of the man pages, man finds every per-model command name
# and opens its tool's page, and finds the file format page; each installed
# page is a gzip stream without a file name or time stamp, so that every build
# gives the same bytes.
# Usage: aliases_test.sh <build dir> <command names...>
set -euo pipefail
build=$1
shift
stage=$(mktemp -d /tmp/solvik-man-XXXXXX)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --component man --prefix /usr >/dev/null
mandir="$stage/usr/share/man"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Finds the page of "$@" with man in the stage only; prints its real path
# and its title line.
lookup() {
  local found
  found=$(man -M "$mandir" -w "$@" 2>/dev/null) || return 1
  readlink -f "$found"
  zcat "$found" | grep -m 1 '^\.TH'
}

for command in "$@"; do
  case $command in
    svconflpr_*) page=svconflpr title=SVCONFLPR ;;
    svpapertoollpr_*) page=svpapertoollpr title=SVPAPERTOOLLPR ;;
    *) fail "unexpected command name $command"; continue ;;
  esac
  result=$(lookup "$command") || { fail "man finds no page for $command"; continue; }
  [[ $(head -n 1 <<<"$result") == "$mandir/man8/$page.8.gz" ]] ||
    fail "$command opens $(head -n 1 <<<"$result")"
  [[ $(tail -n 1 <<<"$result") == ".TH $title 8 "* ]] || fail "$command: title $(tail -n 1 <<<"$result")"
done
result=$(lookup 5 svconflpr) || fail "man finds no svconflpr(5)"
[[ $(head -n 1 <<<"$result") == "$mandir/man5/svconflpr.5.gz" ]] || fail "svconflpr(5) is $result"

for page in man8/svconflpr.8.gz man8/svpapertoollpr.8.gz man8/svpapertoolcups.8.gz man5/svconflpr.5.gz; do
  # Magic, deflate, no flags (no file name), time stamp zero.
  header=$(od -An -tx1 -N8 "$mandir/$page" | xargs)
  [[ $header == "1f 8b 08 00 00 00 00 00" ]] || fail "$page header $header"
done

((failures == 0)) || { echo "$failures man page checks failed" >&2; exit 1; }
echo "$# command names open their page"
