#!/usr/bin/env bash
# The package on a real system, as root: install it, use both tools through
# the commands on the PATH (change settings, add a custom label and select it),
# upgrade to a rebuilt package with a higher revision and check that both
# changes survived, remove it and check that the live data is still there,
# then purge it. Whatever happens, the package is purged at the end and the
# data root is removed again if it did not exist before.
# Usage: deb_test.sh <source dir> <work dir> <data root>
set -euo pipefail
source=$1 work=$2 root=$3
here=$(cd "$(dirname "$0")" && pwd)
package=solvik-lpr

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
step() { printf '\n== %s\n' "$*"; }
installed_version() { dpkg-query -W -f='${Status} ${Version}\n' "$package" 2>/dev/null | awk '$3 == "installed" { print $4 }'; }

[[ $(id -u) -eq 0 ]] || fail "the deb test installs a package into this machine: run it as root"
[[ -z $(installed_version) ]] || fail "$package is installed already; the test would replace it"
root_existed=''
if [[ -e $root ]]; then
  [[ -d $root && -z $(ls -A "$root") ]] || fail "$root holds data; the test would change it"
  root_existed=1
fi

cleanup() {
  local status=$?
  if dpkg-query -W "$package" >/dev/null 2>&1; then
    dpkg --purge "$package" >/dev/null 2>&1 || echo "could not purge $package" >&2
  fi
  if [[ -z $root_existed ]]; then rm -rf "$root"; fi
  exit "$status"
}
trap cleanup EXIT

step "Building the package twice, revisions 1 and 2"
bash "$here/package_test.sh" build "$source" "$work/r1" 1
bash "$here/package_test.sh" build "$source" "$work/r2" 2
version=$(dpkg-deb -f "$work/r1/solvik-lpr.deb" Version)
upgrade=$(dpkg-deb -f "$work/r2/solvik-lpr.deb" Version)
dpkg --compare-versions "$upgrade" gt "$version" || fail "$upgrade is no upgrade of $version"

step "Installing $version"
dpkg -i "$work/r1/solvik-lpr.deb"
[[ $(installed_version) == "$version" ]] || fail "installed version $(installed_version)"
[[ $(command -v svconflpr_vx810) == /usr/bin/svconflpr_vx810 ]] || fail "svconflpr_vx810 is not on the PATH"
[[ $(command -v svpapertoollpr_vx810) == /usr/bin/svpapertoollpr_vx810 ]] || fail "svpapertoollpr_vx810 is not on the PATH"
inf="$root/vx810/bin/inf"
for f in svvx810func svvx810rc paperinfvx810 ImagingArea; do
  cmp "$root/vx810/share/defaults/$f" "$inf/$f" || fail "postinst did not create $f"
  dpkg -S "$inf/$f" >/dev/null 2>&1 && fail "$inf/$f belongs to the package"
done
# man opens the tool's page under the per-model name.
[[ $(readlink -f "$(man -w svconflpr_vx810)") == /usr/share/man/man8/svconflpr.8.gz ]] ||
  fail "man svconflpr_vx810 opens $(man -w svconflpr_vx810)"
[[ $(readlink -f "$(man -w svpapertoollpr_vx810)") == /usr/share/man/man8/svpapertoollpr.8.gz ]] ||
  fail "man svpapertoollpr_vx810 opens $(man -w svpapertoollpr_vx810)"

step "Using both tools"
# The label tool starts the installed companion: it is pointed at a scheduler
# that does not exist, so that no queue of this machine is changed.
mkdir -p "$work/no-cups"
export CUPS_SERVER="$work/no-cups/cupsd.sock" CUPS_SERVERROOT="$work/no-cups"
svconflpr_vx810 -P lp0 -copy 3 -half DITHER
svpapertoollpr_vx810 -P lp0 -n "Deb Test" -w 62 -h 29
svconflpr_vx810 -P lp0 | grep -q '^   Deb Test ' || fail "the listing lacks the new label"
svconflpr_vx810 -P lp0 -media "Deb Test"
cat "$inf/svvx810rc"
rc_before=$(cat "$inf/svvx810rc")
func_before=$(cat "$inf/svvx810func")
grep -qx 'Copies=3' <<<"$rc_before" || fail "Copies not set"
# The label's ID: its tape code and the name length 8.
grep -q '^MediaSize=SvL_62X1_____08' <<<"$rc_before" || fail "the rc file does not select the custom label"

step "The completion of the installed command reads the live function file"
completions=$(bash --norc --noprofile -c '
  source /usr/share/bash-completion/bash_completion
  __load_completion svconflpr_vx810 || exit 1
  COMP_WORDS=(svconflpr_vx810 -P lp0 -media "De"); COMP_CWORD=4
  _solvik_svconflpr svconflpr_vx810 De -media
  printf "%s\n" "${COMPREPLY[@]}"')
[[ $completions == 'Deb\ Test' ]] || fail "completion of -media De gave [$completions]"

step "Upgrading to $upgrade"
dpkg -i "$work/r2/solvik-lpr.deb"
[[ $(installed_version) == "$upgrade" ]] || fail "installed version $(installed_version) after the upgrade"
[[ $(cat "$inf/svvx810rc") == "$rc_before" ]] || fail "the upgrade changed the rc file"
[[ $(cat "$inf/svvx810func") == "$func_before" ]] || fail "the upgrade changed the function file"
svconflpr_vx810 -P lp0 | grep -q '^   Deb Test ' || fail "the label is gone after the upgrade"
svconflpr_vx810 -P lp0 -copy 4
grep -qx 'Copies=4' "$inf/svvx810rc" || fail "the upgraded tool cannot change settings"

step "Removing"
dpkg -r "$package"
[[ ! -e /usr/bin/svconflpr_vx810 && ! -e $root/libexec/svconflpr ]] || fail "removal left the programs"
grep -qx 'Copies=4' "$inf/svvx810rc" || fail "removal lost the settings"
grep -q '/Deb Test$' "$inf/svvx810func" || fail "removal lost the custom label"
for model_inf in "$root"/*/bin/inf; do
  [[ $(find "$model_inf" -type f | wc -l) -ge 4 ]] || fail "removal lost data in $model_inf"
done

step "Purging"
dpkg --purge "$package"
[[ ! -e $inf ]] || fail "purge left $inf"
if [[ -z $root_existed && -e $root ]]; then fail "purge left $(find "$root" | head)"; fi
echo "deb test ok"
