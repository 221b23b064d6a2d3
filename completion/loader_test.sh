#!/usr/bin/env bash
# bash-completion finds the installed completion under every per-model command
# name: a staged install of the completion files, loaded by bash-completion's
# own on-demand loader, registers the right function for each name, read from
# the staged file, which names the build's data root.
# Usage: loader_test.sh <build dir> <data root> <command names...>
set -euo pipefail
build=$1 data_root=$2
shift 2
loader=/usr/share/bash-completion/bash_completion
[ -r "$loader" ] || { echo "FAIL: bash-completion is not installed ($loader)" >&2; exit 1; }

stage=$(mktemp -d /tmp/solvik-loader-XXXXXX)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --component completion --prefix /usr >/dev/null
completions="$stage/usr/share/bash-completion/completions"
grep -qF "_solvik_lpr_root='$data_root'" "$completions/solvik-lpr" ||
  { echo "FAIL: the installed script does not read $data_root" >&2; exit 1; }

# A fresh interactive-like bash with bash-completion and only the stage as
# data directory, so that nothing installed on this machine can answer.
XDG_DATA_DIRS="$stage/usr/share" BASH_COMPLETION_USER_DIR="$stage/none" \
  bash --norc --noprofile -s "$loader" "$completions" "$@" <<'SCRIPT'
set -u
loader=$1 completions=$2
shift 2
# shellcheck source=/dev/null
source "$loader"
shopt -s extdebug
failures=0
for command in "$@"; do
  case $command in
    svconflpr_*) want=_solvik_svconflpr ;;
    svpapertoollpr_*) want=_solvik_svpapertoollpr ;;
    *) want=unknown ;;
  esac
  if ! __load_completion "$command"; then
    echo "FAIL: no completion found for $command" >&2
    failures=$((failures + 1))
    continue
  fi
  registration=$(complete -p "$command")
  [[ $registration == *"-F $want $command" ]] || { echo "FAIL: $command: $registration" >&2; failures=$((failures + 1)); }
  # extdebug makes declare -F tell the file that defined the function.
  source_file=$(declare -F "$want" | cut -d' ' -f3-)
  [[ $source_file == "$completions/"* ]] ||
    { echo "FAIL: $want of $command comes from $source_file" >&2; failures=$((failures + 1)); }
done
echo "$# command names checked, $failures failed"
exit $((failures > 0))
SCRIPT
