#!/usr/bin/env bash
# The package on a real system, as root: install it, use both tools through
# the commands on the PATH (change settings, add custom labels and select
# one), upgrade to a rebuilt package whose shipped data differ and check that
# every change of the package arrived and every change of the administrator's
# survived byte for byte, go back to the first package and get the files of
# before byte for byte, upgrade again with the postinst killed in the middle
# of a model's merge and check that the model is wholly old and that
# `dpkg --configure -a` finishes the upgrade, then remove the package and
# check that the live data is still there, and purge it. Whatever happens, the
# package is purged at the end and the data root is removed again if it did
# not exist before.
# Usage: deb_test.sh <source dir> <work dir> <data root> <private_host>
set -euo pipefail
source=$1 work=$2 root=$3 private_host=$4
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

step "Building the package: revision 1 from the sources, revision 2 from changed shipped data"
bash "$here/package_test.sh" build "$source" "$work/r1" 1
version=$(dpkg-deb -f "$work/r1/solvik-lpr.deb" Version)
# Revision 2 ships changed data for three models: a new media size with its
# paperinf and ImagingArea lines, a wider feed range, a corrected paperinf
# line and two new rc defaults. It carries revision 1's shipped data as an
# earlier release, as the sources would once their data changed
# (releases/README.md).
changed_models="vx410 vx430n vx810"
rm -rf "$work/upgrade"
mkdir -p "$work/upgrade/releases/${version%-*}"
cp -r "$source/data" "$work/upgrade/data"
cp -r "$source/data/." "$work/upgrade/releases/${version%-*}/"
for m in $changed_models; do
  d="$work/upgrade/data/$m"
  sed -i -e 's/,29x42,60x86}$/,29x42,60x86,102x51}/' -e 's/^Feed={"0~35"}$/Feed={"0~50"}/' "$d/sv${m}func"
  sed -i 's/^62x100:\t695\t1108$/62x100:\t695\t1109/' "$d/paperinf$m"
  printf '102x51:\t1164\t530\n' >>"$d/paperinf$m"
  printf '102x51:\t4.32\t8.40\t284.38\t135.95\n' >>"$d/ImagingArea"
  sed -i -e 's/^Feed=3$/Feed=4/' -e 's/^Halftone=ERROR$/Halftone=BINARY/' "$d/sv${m}rc"
  for f in "sv${m}func" "paperinf$m" ImagingArea "sv${m}rc"; do
    cmp -s "$source/data/$m/$f" "$d/$f" && fail "the test data does not change $m/$f"
  done
done
bash "$here/package_test.sh" build "$source" "$work/r2" 2 \
  -DSOLVIK_DATA_DIR="$work/upgrade/data" -DSOLVIK_RELEASES_DIR="$work/upgrade/releases"
upgrade=$(dpkg-deb -f "$work/r2/solvik-lpr.deb" Version)
dpkg --compare-versions "$upgrade" gt "$version" || fail "$upgrade is no upgrade of $version"

rm -rf "$work/before" "$work/expected" "$work/upgraded" "$work/upgraded-again"
models=$(cd "$source/data" && echo *)
files_of() { echo "sv${1}func" "paperinf$1" "sv${1}rc" ImagingArea; }
# Copies every model's live data files into the directory $1.
snapshot() {
  local m f
  for m in $models; do
    mkdir -p "$1/$m"
    for f in $(files_of "$m"); do cp "$root/$m/bin/inf/$f" "$1/$m/$f"; done
  done
}
# Fails unless every model's live data files are those of the directory $1,
# byte for byte; $2 says when.
same_as() {
  local m f
  for m in $models; do
    for f in $(files_of "$m"); do
      cmp "$1/$m/$f" "$root/$m/bin/inf/$f" || fail "$2: $m/$f"
    done
  done
}

step "Installing $version"
dpkg -i "$work/r1/solvik-lpr.deb"
[[ $(installed_version) == "$version" ]] || fail "installed version $(installed_version)"
[[ $(command -v svconflpr_vx810) == /usr/bin/svconflpr_vx810 ]] || fail "svconflpr_vx810 is not on the PATH"
[[ $(command -v svpapertoollpr_vx810) == /usr/bin/svpapertoollpr_vx810 ]] || fail "svpapertoollpr_vx810 is not on the PATH"
inf="$root/vx810/bin/inf"
for f in svvx810func svvx810rc paperinfvx810 ImagingArea; do
  cmp "$root/vx810/share/defaults/$f" "$inf/$f" || fail "postinst did not create $f"
  cmp "$root/vx810/share/defaults/$f" "$root/vx810/share/merge-base/$f" || fail "postinst did not keep the base of $f"
  dpkg -S "$inf/$f" >/dev/null 2>&1 && fail "$inf/$f belongs to the package"
  dpkg -S "$root/vx810/share/merge-base/$f" >/dev/null 2>&1 && fail "the base of $f belongs to the package"
done
# man opens the tool's page under the per-model name.
[[ $(readlink -f "$(man -w svconflpr_vx810)") == /usr/share/man/man8/svconflpr.8.gz ]] ||
  fail "man svconflpr_vx810 opens $(man -w svconflpr_vx810)"
[[ $(readlink -f "$(man -w svpapertoollpr_vx810)") == /usr/share/man/man8/svpapertoollpr.8.gz ]] ||
  fail "man svpapertoollpr_vx810 opens $(man -w svpapertoollpr_vx810)"

step "Using both tools"
# The label tool starts the installed companion. It runs as on an LPRng print
# server without CUPS (private_host: a network, /run and /etc/cups of its own,
# a home without client.conf), whose printcap has lp0, so that no scheduler or
# queue of this machine is reached.
mkdir -p "$work/home"
printf 'lp0:lp=/dev/null:\n' >"$work/printcap"
export SVPAPERTOOLCUPS_PRINTCAP="$work/printcap"
without_cups() { "$private_host" -- /usr/bin/env HOME="$work/home" "$(command -v "$1")" "${@:2}"; }
svconflpr_vx810 -P lp0 -copy 3 -half DITHER
without_cups svpapertoollpr_vx810 -P lp0 -n "Deb Test" -w 62 -h 29
svconflpr_vx810 -P lp0 | grep -q '^   Deb Test ' || fail "the listing lacks the new label"
svconflpr_vx810 -P lp0 -media "Deb Test"
cat "$inf/svvx810rc"
grep -qx 'Copies=3' "$inf/svvx810rc" || fail "Copies not set"
# The label's ID: its tape code and the name length 8.
grep -q '^MediaSize=SvL_62X1_____08' "$inf/svvx810rc" || fail "the rc file does not select the custom label"
# vx410 as an install made before the package kept the merge base: its
# upgrade finds the release its files were made from among those revision 2
# carries.
svconflpr_vx410 -P lp0 -copy 2 -brit 1
without_cups svpapertoollpr_vx410 -P lp0 -n "Old Install" -w 29 -h 50
rm -r "$root/vx410/share/merge-base"
# vx430n the same, its function file edited by hand: made from no release
# the package knows, that file is kept as it is.
svconflpr_vx430n -P lp0 -copy 5
sed -i '1s/.*/# our own label printer/' "$root/vx430n/bin/inf/svvx430nfunc"
rm -r "$root/vx430n/share/merge-base"
snapshot "$work/before"

step "The completion of the installed command reads the live function file"
completions=$(bash --norc --noprofile -c '
  source /usr/share/bash-completion/bash_completion
  __load_completion svconflpr_vx810 || exit 1
  COMP_WORDS=(svconflpr_vx810 -P lp0 -media "De"); COMP_CWORD=4
  _solvik_svconflpr svconflpr_vx810 De -media
  printf "%s\n" "${COMPREPLY[@]}"')
[[ $completions == 'Deb\ Test' ]] || fail "completion of -media De gave [$completions]"

step "Upgrading to $upgrade"
dpkg -i "$work/r2/solvik-lpr.deb" 2>&1 | tee "$work/upgrade.log"
[[ $(installed_version) == "$upgrade" ]] || fail "installed version $(installed_version) after the upgrade"
# What the merge must give: the new shipped data with the administrator's
# custom labels (after [CustomTape], and at the end of paperinf and
# ImagingArea) and settings; a setting the administrator never changed takes
# the new default. vx430n's function file stays as it was.
expected="$work/expected"
rm -rf "$expected"
cp -r "$work/before" "$expected"
for m in $changed_models; do
  new="$work/upgrade/data/$m" old="$work/before/$m" want="$expected/$m"
  grep SvL "$old/sv${m}func" >"$work/labels" || true
  [[ $m == vx430n ]] || sed "/^\[CustomTape\]\$/r $work/labels" "$new/sv${m}func" >"$want/sv${m}func"
  for f in "paperinf$m" ImagingArea; do
    { cat "$new/$f"; grep SvL "$old/$f" || true; } >"$want/$f"
  done
  sed -e 's/^Feed=3$/Feed=4/' -e 's/^Halftone=ERROR$/Halftone=BINARY/' "$old/sv${m}rc" >"$want/sv${m}rc"
done
same_as "$expected" "after the upgrade"
grep -qx 'Halftone=DITHER' "$inf/svvx810rc" || fail "the upgrade lost the administrator's halftone"
grep -q '/Deb Test$' "$inf/svvx810func" || fail "the upgrade lost the custom label"
grep -q '/Old Install$' "$root/vx410/bin/inf/svvx410func" || fail "the upgrade lost vx410's custom label"
# The postinst said once which file it kept as it was and which line it
# kept against the package's change, model by model, and nothing else.
said=$(grep -E ': (kept your line|made from no shipped data|.* is not offered)' "$work/upgrade.log" || true)
[[ $said == "$root/vx430n/bin/inf/svvx430nfunc: made from no shipped data this package knows: every line that differs from the package's is kept
$inf/svvx810rc:11: kept your line, which the package changed too; the package's line: Halftone=BINARY" ]] ||
  fail "the upgrade said: $said"
for m in $changed_models; do
  for f in $(files_of "$m"); do
    cmp "$work/upgrade/data/$m/$f" "$root/$m/share/merge-base/$f" || fail "the upgrade did not keep the base of $m/$f"
  done
done
# The new media size and the wider range can be chosen (on a trial copy).
cp "$inf/svvx810rc" "$work/trial.rc"
svconflpr_vx810 -P lp0 -rcfile "$work/trial.rc" -media 102x51 -feed 45 || fail "the new shipped data cannot be chosen"
svconflpr_vx810 -P lp0 | grep -q '^   Deb Test ' || fail "the label is gone after the upgrade"
snapshot "$work/upgraded"

step "Back to $version"
dpkg -i "$work/r1/solvik-lpr.deb"
[[ $(installed_version) == "$version" ]] || fail "installed version $(installed_version) after going back"
same_as "$work/before" "after going back to $version"

step "Upgrading to $upgrade again, the merge of vx810 killed before its commit"
# Going back kept revision 1's data as every file's base, so this time
# vx430n's function file is merged too: its own first line stays, the rest
# follows the package.
cp -r "$work/upgraded" "$work/upgraded-again"
sed '1s/.*/# our own label printer/' "$work/upgrade/data/vx430n/svvx430nfunc" \
  >"$work/upgraded-again/vx430n/svvx430nfunc"
# SIGKILL when the merge creates vx810's third staging file, the rc file's:
# the function file and paperinf are staged, nothing is renamed yet. The
# models merged before it keep their merge, those after it are not reached.
# The merge creates it by its name in the directory it holds open, after
# the staging file of the same name in the pending base of shipped data.
if strace -f -qq -o /dev/null -e trace=openat -e "inject=openat:signal=SIGKILL:when=2" \
  -P "svvx810rc.\$\$\$" dpkg -i "$work/r2/solvik-lpr.deb" >"$work/killed.log" 2>&1; then
  cat "$work/killed.log"
  fail "the upgrade with the merge killed succeeded"
fi
cat "$work/killed.log"
[[ $(dpkg-query -W -f='${Status} ${Version}' "$package") == "install ok half-configured $upgrade" ]] ||
  fail "after the kill the package is $(dpkg-query -W -f='${Status} ${Version}' "$package")"
[[ -e "$inf/svvx810func.\$\$\$" ]] || fail "the merge was not killed after staging the function file"
[[ ! -e "$inf/commit.\$\$\$" ]] || fail "the killed merge left a commit record"
for f in $(files_of vx810); do
  cmp "$work/before/vx810/$f" "$inf/$f" || fail "vx810 is not wholly old after the kill: $f"
done
for m in vx410 vx430n; do
  for f in $(files_of "$m"); do
    cmp "$work/upgraded-again/$m/$f" "$root/$m/bin/inf/$f" || fail "$m merged before the kill: $f"
  done
done
dpkg --configure -a
[[ $(installed_version) == "$upgrade" ]] || fail "dpkg --configure -a left $(dpkg-query -W -f='${Status}' "$package")"
same_as "$work/upgraded-again" "after dpkg --configure -a"
if compgen -G "$inf/*.\$\$\$" >/dev/null; then fail "staging files left: $(ls "$inf")"; fi
svconflpr_vx810 -P lp0 -copy 4
grep -qx 'Copies=4' "$inf/svvx810rc" || fail "the upgraded tool cannot change settings"

step "Removing"
dpkg -r "$package"
[[ ! -e /usr/bin/svconflpr_vx810 && ! -e $root/libexec/svconflpr ]] || fail "removal left the programs"
grep -qx 'Copies=4' "$inf/svvx810rc" || fail "removal lost the settings"
grep -q '/Deb Test$' "$inf/svvx810func" || fail "removal lost the custom label"
cmp "$work/upgrade/data/vx810/svvx810rc" "$root/vx810/share/merge-base/svvx810rc" || fail "removal lost the merge base"
for model_inf in "$root"/*/bin/inf; do
  [[ $(find "$model_inf" -type f | wc -l) -ge 4 ]] || fail "removal lost data in $model_inf"
done

step "Purging"
dpkg --purge "$package"
[[ ! -e $inf ]] || fail "purge left $inf"
if [[ -z $root_existed && -e $root ]]; then fail "purge left $(find "$root" | head)"; fi
echo "deb test ok"
