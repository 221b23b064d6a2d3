#!/usr/bin/env bash
# A staged install (DESTDIR) of the build in $1 holds exactly the per-model
# layout, and installing again keeps the administrator's changed data files.
set -euo pipefail
build=$1
stage=$(mktemp -d /tmp/solvik-install-XXXXXX)
trap 'rm -rf "$stage"' EXIT
root=$(sed -n 's/^SOLVIK_DATA_ROOT:PATH=//p' "$build/CMakeCache.txt")
prefix=/usr/local

install_once() {
  DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >/dev/null
}
fail() { echo "FAIL: $*" >&2; exit 1; }

install_once

settings_models="vx210 vx230 vx270ts ry4400xs vx410 vx430n vx850nvc vx810 vx830nvc"
label_models="vx210 vx230 vx270ts vx410 vx430n vx850nvc vx810 vx830nvc"

expected=$(
  for tool in svconflpr svpapertoollpr svpapertoolcups solvik-merge-data; do echo "$root/libexec/$tool"; done
  for m in $settings_models; do
    echo "$root/$m/bin/svconflpr_$m"
    echo "$prefix/bin/svconflpr_$m"
    for f in "sv${m}func" "sv${m}rc" "paperinf$m" ImagingArea; do
      echo "$root/$m/bin/inf/$f"
      echo "$root/$m/share/defaults/$f"
    done
  done
  for m in $label_models; do
    echo "$root/$m/bin/svpapertoollpr_$m"
    echo "$root/$m/bin/lpd/svpapertoolcups"
    echo "$prefix/bin/svpapertoollpr_$m"
  done
  # Man pages with an alias per command name, and the bash completion with a
  # link per command name.
  echo "$prefix/share/man/man8/svconflpr.8.gz"
  echo "$prefix/share/man/man8/svpapertoollpr.8.gz"
  echo "$prefix/share/man/man8/svpapertoolcups.8.gz"
  echo "$prefix/share/man/man5/svconflpr.5.gz"
  echo "$prefix/share/bash-completion/completions/solvik-lpr"
  for m in $settings_models; do
    echo "$prefix/share/man/man8/svconflpr_$m.8.gz"
    echo "$prefix/share/bash-completion/completions/svconflpr_$m"
  done
  for m in $label_models; do
    echo "$prefix/share/man/man8/svpapertoollpr_$m.8.gz"
    echo "$prefix/share/bash-completion/completions/svpapertoollpr_$m"
  done
)
actual=$(cd "$stage" && find . ! -type d | sed 's/^\.//')
diff <(sort <<<"$expected") <(sort <<<"$actual") || fail "layout differs (- expected, + installed)"

# Links resolve to the one binary of each tool.
for m in $settings_models; do
  [ "$(readlink -f "$stage$root/$m/bin/svconflpr_$m")" = "$(readlink -f "$stage$root/libexec/svconflpr")" ] ||
    fail "svconflpr_$m does not lead to the settings tool"
  [ "$(readlink "$stage$prefix/bin/svconflpr_$m")" = "$root/$m/bin/svconflpr_$m" ] ||
    fail "PATH link of svconflpr_$m"
done
for m in $label_models; do
  [ "$(readlink -f "$stage$root/$m/bin/lpd/svpapertoolcups")" = "$(readlink -f "$stage$root/libexec/svpapertoolcups")" ] ||
    fail "companion of $m"
  [ "$(readlink -f "$stage$root/$m/bin/svpapertoollpr_$m")" = "$(readlink -f "$stage$root/libexec/svpapertoollpr")" ] ||
    fail "svpapertoollpr_$m"
done

# The administrator changes settings and adds a custom label; a second install
# keeps both and refreshes only the pristine copies.
inf="$stage$root/vx810/bin/inf"
sed -i 's/^Copies=1$/Copies=7/' "$inf/svvx810rc"
sed -i 's|^\[CustomTape\]$|[CustomTape]\nSvL_62X1_____093E01D7E240/Shelf Tag|' "$inf/svvx810func"
printf 'SvL_62X1_____093E01D7E240/Shelf Tag:\t696\t271\n' >>"$inf/paperinfvx810"
rm "$stage$root/vx810/share/defaults/svvx810rc"
rc_before=$(cat "$inf/svvx810rc"); func_before=$(cat "$inf/svvx810func"); paper_before=$(cat "$inf/paperinfvx810")
install_once
[ "$(cat "$inf/svvx810rc")" = "$rc_before" ] || fail "reinstall changed the rc file"
[ "$(cat "$inf/svvx810func")" = "$func_before" ] || fail "reinstall changed the function file"
[ "$(cat "$inf/paperinfvx810")" = "$paper_before" ] || fail "reinstall changed paperinf"
grep -q '^Copies=7$' "$inf/svvx810rc" || fail "changed setting lost"
[ -f "$stage$root/vx810/share/defaults/svvx810rc" ] || fail "pristine copy not restored"

# The manifest lists no live data file, so an uninstall by it keeps them.
if grep -q '/bin/inf/' "$build/install_manifest.txt"; then fail "live data files in the install manifest"; fi
echo "install layout ok"
