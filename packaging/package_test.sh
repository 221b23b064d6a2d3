#!/usr/bin/env bash
# The Debian package, built the way the package preset builds it, in a build
# directory of its own. Modes:
#   build <source> <dir> [release [cmake option...]]
#                                    configure with the package preset (and
#                                    the options), build, cpack; the package
#                                    is <dir>/solvik-lpr.deb
#   contents <source> <dir> <settings models> <label models>
#                                    files, links, modes, control fields,
#                                    hardened and stripped binaries, and no
#                                    lintian error or warning that the
#                                    package's overrides do not explain
#   scripts <source> <dir> <settings models>
#                                    postinst and postrm under DPKG_ROOT
#   reproducible <source> <dir> <second dir>
#                                    a second build gives the same bytes
set -euo pipefail
mode=$1 source=$2 dir=$3
shift 3

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
scratch=$(mktemp -d /tmp/solvik-package-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

build() {
  local dir=$1 release=${2:-1}
  shift 2 || shift $#
  rm -rf "$dir"
  mkdir -p "$dir"
  cmake -S "$source" --preset package -B "$dir/build" -DSOLVIK_DEB_RELEASE="$release" "$@" >"$dir/log" 2>&1 ||
    { cat "$dir/log"; fail "configure"; }
  cmake --build "$dir/build" --parallel 2 >>"$dir/log" 2>&1 || { cat "$dir/log"; fail "build"; }
  (cd "$dir/build" && cpack -G DEB) >>"$dir/log" 2>&1 || { cat "$dir/log"; fail "cpack"; }
  local packages=("$dir"/build/packages/*.deb)
  [[ ${#packages[@]} -eq 1 && -f ${packages[0]} ]] || fail "cpack made ${packages[*]}"
  mv "${packages[0]}" "$dir/solvik-lpr.deb"
}

# The data root of the package build.
data_root() {
  [[ -f $dir/solvik-lpr.deb ]] || fail "no package in $dir"
  sed -n 's/^SOLVIK_DATA_ROOT:PATH=//p' "$dir/build/CMakeCache.txt"
}

# The package's entries as "<type><mode> <owner> <path>[ -> <target>]".
entries() {
  dpkg-deb -c "$1" | awk '{
    path = $6; sub(/^\.\//, "", path); sub(/\/$/, "", path)
    line = $1 " " $2 " /" path
    if (NF >= 8) line = line " -> " $8
    print line }'
}

contents() {
  local package="$dir/solvik-lpr.deb" root settings_models=$1 label_models=$2
  local expected actual m f version
  root=$(data_root)
  expected=$(
    for tool in svconflpr svpapertoollpr svpapertoolcups solvik-merge-data; do
      echo "-rwxr-xr-x root/root $root/libexec/$tool"
    done
    for m in $settings_models; do
      echo "lrwxrwxrwx root/root $root/$m/bin/svconflpr_$m -> ../../libexec/svconflpr"
      echo "lrwxrwxrwx root/root /usr/bin/svconflpr_$m -> $root/$m/bin/svconflpr_$m"
      for f in "sv${m}func" "sv${m}rc" "paperinf$m" ImagingArea; do
        echo "-rw-r--r-- root/root $root/$m/share/defaults/$f"
      done
      # The earlier releases' shipped data that differ from today's.
      for f in "$source"/releases/*/"$m"/*; do
        [[ -f $f ]] || continue
        echo "-rw-r--r-- root/root $root/$m/share/releases/$(basename "$(dirname "$(dirname "$f")")")/$(basename "$f")"
      done
      echo "lrwxrwxrwx root/root /usr/share/man/man8/svconflpr_$m.8.gz -> svconflpr.8.gz"
      echo "lrwxrwxrwx root/root /usr/share/bash-completion/completions/svconflpr_$m -> solvik-lpr"
    done
    for m in $label_models; do
      echo "lrwxrwxrwx root/root $root/$m/bin/svpapertoollpr_$m -> ../../libexec/svpapertoollpr"
      echo "lrwxrwxrwx root/root $root/$m/bin/lpd/svpapertoolcups -> ../../../libexec/svpapertoolcups"
      echo "lrwxrwxrwx root/root /usr/bin/svpapertoollpr_$m -> $root/$m/bin/svpapertoollpr_$m"
      echo "lrwxrwxrwx root/root /usr/share/man/man8/svpapertoollpr_$m.8.gz -> svpapertoollpr.8.gz"
      echo "lrwxrwxrwx root/root /usr/share/bash-completion/completions/svpapertoollpr_$m -> solvik-lpr"
    done
    for page in man8/svconflpr.8.gz man8/svpapertoollpr.8.gz man8/svpapertoolcups.8.gz man5/svconflpr.5.gz; do
      echo "-rw-r--r-- root/root /usr/share/man/$page"
    done
    echo "-rw-r--r-- root/root /usr/share/bash-completion/completions/solvik-lpr"
    echo "-rw-r--r-- root/root /usr/share/doc/solvik-lpr/copyright"
    echo "-rw-r--r-- root/root /usr/share/doc/solvik-lpr/changelog.Debian.gz"
    echo "-rw-r--r-- root/root /usr/share/lintian/overrides/solvik-lpr"
  )
  actual=$(entries "$package" | grep -v '^d')
  diff <(sort <<<"$expected") <(sort <<<"$actual") || fail "package files differ (- expected, + packaged)"

  # Directories: owned by root, 0755, and no live data directory among them.
  entries "$package" | grep '^d' | grep -v '^drwxr-xr-x root/root ' && fail "directory modes"
  entries "$package" | grep -E '^d.* .*/bin/inf$' && fail "the package owns a live data directory"

  # The defaults are the sample data, byte for byte.
  local unpacked="$scratch/unpacked"
  dpkg-deb -x "$package" "$unpacked"
  for m in $settings_models; do
    diff -r "$source/data/$m" "$unpacked$root/$m/share/defaults" || fail "defaults of $m"
  done

  # The changelog names this version and is compressed without name or time.
  gzip -t "$unpacked/usr/share/doc/solvik-lpr/changelog.Debian.gz" || fail "changelog is no gzip file"
  head -c 8 "$unpacked/usr/share/doc/solvik-lpr/changelog.Debian.gz" | od -An -tx1 | grep -q '1f 8b 08 00 00 00 00 00' ||
    fail "changelog.Debian.gz carries a name or a time stamp"
  zcat "$unpacked/usr/share/doc/solvik-lpr/changelog.Debian.gz" | head -n 1 |
    grep -q "^solvik-lpr ($(dpkg-deb -f "$package" Version)) " || fail "changelog names another version"

  # Binaries: position independent, read-only relocations bound at start,
  # stack protector and fortified calls, no symbol table.
  local binary headers
  for binary in svconflpr svpapertoollpr solvik-merge-data; do
    headers=$(readelf -hldSW --dyn-syms "$unpacked$root/libexec/$binary")
    grep -Eq 'Type: +DYN' <<<"$headers" || fail "$binary is not position independent"
    grep -q 'GNU_RELRO' <<<"$headers" || fail "$binary has no read-only relocations"
    grep -Eq 'FLAGS.* NOW' <<<"$headers" || fail "$binary does not bind at start"
    grep -q '__stack_chk_fail' <<<"$headers" || fail "$binary has no stack protector"
    grep -q '_chk@' <<<"$headers" || fail "$binary calls no fortified function"
    grep -q '\.symtab' <<<"$headers" && fail "$binary is not stripped"
  done

  # lintian: every error and warning is fixed or overridden with a reason.
  local report
  report=$(lintian --fail-on none --tag-display-limit 0 "$package" 2>&1) || fail "lintian did not run: $report"
  if grep -E '^[EW]: ' <<<"$report"; then fail "lintian errors or warnings"; fi
  # Each override comes after a comment that gives its reason.
  awk '/^#/ { reason = 1; next } /^$/ { reason = 0; next } !reason { print; bad = 1 } END { exit bad }' \
    "$unpacked/usr/share/lintian/overrides/solvik-lpr" || fail "lintian overrides without a reason"

  # Control fields and maintainer scripts.
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$dir/build/CMakeCache.txt")
  [[ $(dpkg-deb -f "$package" Package) == solvik-lpr ]] || fail "package name"
  [[ $(dpkg-deb -f "$package" Version) == "$version-1" ]] || fail "version $(dpkg-deb -f "$package" Version)"
  [[ $(dpkg-deb -f "$package" Architecture) == "$(dpkg --print-architecture)" ]] || fail "architecture"
  dpkg-deb -f "$package" Depends | grep -q 'libc6' || fail "no dependency on the C library"
  dpkg-deb -f "$package" Depends | grep -q 'libstdc++6' || fail "no dependency on the C++ library"
  # libcups2 at a version that has every function the companion loads, as
  # libcups2's symbols file dates them.
  local floor symbols name since
  floor=$(dpkg-deb -f "$package" Depends | grep -o 'libcups2 (>= [^)]*)' | sed 's/.*>= //; s/)//')
  [[ -n $floor ]] || fail "no versioned dependency on libcups2: $(dpkg-deb -f "$package" Depends)"
  symbols=$(dpkg-query --control-path libcups2 symbols) || fail "libcups2's symbols file is missing"
  while read -r name; do
    since=$(awk -v f="$name@Base" '$1 == f { print $2 }' "$symbols")
    [[ -n $since ]] || fail "libcups2's symbols file has no $name"
    dpkg --compare-versions "$since" le "$floor" || fail "$name came with libcups2 $since, after $floor"
  done < <(sed -n 's/^SOLVIK_CUPS_FUNCTION(\(.*\))$/\1/p' "$source/companion/cups_functions.def")
  [[ -z $(dpkg-deb -f "$package" Recommends) ]] || fail "Recommends: $(dpkg-deb -f "$package" Recommends)"
  [[ $(dpkg-deb -f "$package" Suggests) == cups-client ]] || fail "Suggests: $(dpkg-deb -f "$package" Suggests)"
  [[ -n $(dpkg-deb -f "$package" Maintainer) ]] || fail "no maintainer"
  local control
  control=$(dpkg-deb --ctrl-tarfile "$package" | tar -tvf - | awk '{ print $1, $6 }' | sort)
  grep -qx -- '-rwxr-xr-x ./postinst' <<<"$control" || fail "postinst: $control"
  grep -qx -- '-rwxr-xr-x ./postrm' <<<"$control" || fail "postrm: $control"
  grep -q -- 'preinst\|prerm\|conffiles' <<<"$control" && fail "unexpected control files: $control"
  echo "package contents ok"
}

scripts() {
  local package="$dir/solvik-lpr.deb" root models=$1
  root=$(data_root)
  local work=$scratch target="$scratch/target" m f
  dpkg-deb -x "$package" "$target"
  dpkg-deb -e "$package" "$work/control"
  run() { DPKG_ROOT="$target" sh "$work/control/$1" "${@:2}"; }
  live() { echo "$target$root/$1/bin/inf"; }

  # First install: every live file is created from the defaults, mode 0644,
  # and the defaults are kept, root's, as the next upgrade's merge base.
  local out
  out=$(run postinst configure '')
  [[ -z $out ]] || fail "the first install said: $out"
  for m in $models; do
    for f in "sv${m}func" "sv${m}rc" "paperinf$m" ImagingArea; do
      cmp -s "$target$root/$m/share/defaults/$f" "$(live "$m")/$f" || fail "postinst did not create $m/$f"
      [[ $(stat -c %a "$(live "$m")/$f") == 644 ]] || fail "mode of $m/$f"
      cmp -s "$target$root/$m/share/defaults/$f" "$target$root/$m/share/merge-base/$f" ||
        fail "postinst did not keep the base of $m/$f"
      [[ $(stat -c '%a %u' "$target$root/$m/share/merge-base/$f") == '644 0' ]] || fail "mode of the base of $m/$f"
    done
  done

  # The administrator changes settings, adds a label, links an rc file away
  # and loses a file; a model's base is lost as in an install made before
  # the package kept it. An upgrade with the same shipped data keeps
  # everything, says why it left the link, restores the lost file and keeps
  # the base again.
  sed -i 's/^Copies=1$/Copies=7/' "$(live vx810)/svvx810rc"
  sed -i 's|^\[CustomTape\]$|[CustomTape]\nSvL_62X1_____093E01D7E240/Shelf Tag|' "$(live vx810)/svvx810func"
  ln -sf /nonexistent/elsewhere.rc "$(live vx230)/svvx230rc"
  rm "$(live vx210)/paperinfvx210"
  rm -r "$target$root/vx810/share/merge-base"
  local before
  before=$(cat "$(live vx810)/svvx810func" "$(live vx810)/svvx810rc")
  out=$(run postinst configure 1.0.0-1)
  [[ $out == "$(live vx230)/svvx230rc: a link to a missing file: left as it is" ]] ||
    fail "the upgrade said: $out"
  [[ $(cat "$(live vx810)/svvx810func" "$(live vx810)/svvx810rc") == "$before" ]] ||
    fail "upgrade changed the administrator's files"
  grep -qx 'Copies=7' "$(live vx810)/svvx810rc" || fail "upgrade lost a setting"
  grep -q '/Shelf Tag$' "$(live vx810)/svvx810func" || fail "upgrade lost a custom label"
  [[ $(readlink "$(live vx230)/svvx230rc") == /nonexistent/elsewhere.rc ]] || fail "upgrade replaced a link"
  cmp -s "$target$root/vx210/share/defaults/paperinfvx210" "$(live vx210)/paperinfvx210" ||
    fail "a lost file was not restored"
  cmp -s "$target$root/vx810/share/defaults/svvx810rc" "$target$root/vx810/share/merge-base/svvx810rc" ||
    fail "the upgrade did not keep the base again"

  # Removal: dpkg deletes the package's files and then those of its
  # directories that are left empty, and runs postrm remove. The live data
  # stays.
  run postrm upgrade 1.0.0-2
  dpkg-deb -c "$package" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' |
    while IFS= read -r f; do rm -f "$target$f"; done
  dpkg-deb -c "$package" | awk '$1 ~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort -r |
    while IFS= read -r f; do rmdir "$target$f" 2>/dev/null || true; done
  run postrm remove
  for m in $models; do
    for f in "sv${m}func" "sv${m}rc" "paperinf$m" ImagingArea; do
      [[ -e $(live "$m")/$f || -L $(live "$m")/$f ]] || fail "removal deleted $m/$f"
    done
  done
  grep -qx 'Copies=7' "$(live vx810)/svvx810rc" || fail "removal changed a setting"

  [[ -f $target$root/vx810/share/merge-base/svvx810rc ]] || fail "removal deleted the merge base"

  # Purge: the live files and the merge base go, with the tools' leftovers,
  # and so do the directories left empty; a file of the administrator's
  # stays, with its directory.
  touch "$(live vx810)/svvx810rc.old" "$(live vx810)/svvx810func.\$\$\$"
  echo "keep me" >"$(live vx430n)/notes.txt"
  run postrm purge
  for m in $models; do
    [[ $m == vx430n ]] && continue
    [[ ! -e $target$root/$m ]] || fail "purge left $(find "$target$root/$m")"
  done
  [[ $(find "$(live vx430n)" -mindepth 1) == "$(live vx430n)/notes.txt" ]] ||
    fail "purge removed the administrator's file or left live data: $(find "$(live vx430n)")"
  rm "$(live vx430n)/notes.txt"
  run postrm purge
  [[ ! -e $target$root ]] || fail "a second purge left $(find "$target$root")"

  # Arguments dpkg never passes are refused.
  if run postinst bogus 2>/dev/null; then fail "postinst accepted an unknown argument"; fi
  if run postrm bogus 2>/dev/null; then fail "postrm accepted an unknown argument"; fi
  echo "maintainer scripts ok"
}

reproducible() {
  local second=$1
  [[ -f $dir/solvik-lpr.deb ]] || fail "no package in $dir"
  build "$second"
  if ! cmp "$dir/solvik-lpr.deb" "$second/solvik-lpr.deb"; then
    diff <(entries "$dir/solvik-lpr.deb") <(entries "$second/solvik-lpr.deb") || true
    fail "two builds of the same sources differ"
  fi
  echo "package reproducible"
}

case $mode in
  build) build "$dir" "$@" && echo "package built: $dir/solvik-lpr.deb" ;;
  contents) contents "$@" ;;
  scripts) scripts "$@" ;;
  reproducible) reproducible "$@" ;;
  *) fail "unknown mode $mode" ;;
esac
