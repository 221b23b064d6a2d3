#!/usr/bin/env bash
# Drives the bash completion of both commands the way bash does (COMP_WORDS,
# COMP_CWORD, the function that `complete` registered) against a fixture
# function file in the end-to-end data root, and checks the candidates:
#   1. a table of command lines with the candidates each must give;
#   2. for every list option of the settings tool's listing, exactly the values
#      that the tool accepts, found by running it on each value;
#   3. for -w of the label tool, on every model with a function file, exactly
#      the widths that the tool takes, found by adding a format of each.
# Usage: completion_test.sh <completion script> <settings tool> <data root>
#                           <label tool> <label tool's companion>
set -euo pipefail
script=$1 settings_exe=$2 root=$3 label_exe=$4 companion_exe=$5

model=vx810
inf="$root/$model/bin/inf"
tmp=$(mktemp -d /tmp/solvik-completion-XXXXXX)
# Like every end-to-end test, this one starts from an empty data root.
trap 'rm -rf "$tmp" "${root:?}"' EXIT
rm -rf "${root:?}"
mkdir -p "$inf"

# The fixture offers, per key, what the cases below expect; each line that
# the tool ignores says why.
cat >"$inf/sv${model}func" <<'EOF'
# SvL_29X1_____063E01D7E200/Hidden    (a comment still registers a label)
Collate={OFF,ON}
[SelectionItem]
Copies={"1~9"}
Collate={ON}
Halftone = { ERROR , DITHER }
Quality={SPEED,FAST}
MediaSize={29x90,62x29}
MediaSize={62X1,DT90X1}
Trimtape={OFF,ON
Vladst={"0~1"}
[Other]
Compress={OFF,ON}
[ Selection Item ]
Resolution={300}
[CustomTape]
SvL_62X1_____093E01D7E240/Shelf Tag
SvL_29X1_____043E01D7E241/Box1
SvL_38X1_____043E01D7E242/Box1
SvL_62X1_____093E01D7E240/Duplicate
SvL_62X1_____093E01D7E243/Tom's Box
SvL_DT90X1___083E01D7E244/DT Crate
SvL_62X1_____053E01D7E245-Wrong
SvL_62X1_____0G3E01D7E246/Bad
SvL_62X1_____213E01D7E247/ThirtyThreeCharactersLongName123
SvL_62X1_____093E01D7E248/Name with tail beyond its length
EOF
cp "$(dirname "$0")/../data/$model/sv${model}rc" "$inf/sv${model}rc"
# A second model, whose directory name is longer than the token in its
# command name.
mkdir -p "$root/vx850nvc/bin/inf"
printf '[SelectionItem]\nHalftone={BINARY}\n[CustomTape]\nSvL_DT90X1___053E01D7E249/Crate\n' \
  >"$root/vx850nvc/bin/inf/svvx850nvcfunc"

# The label tool takes a width up to the widest continuous tape ("<digits>X1")
# of the first MediaSize line, in whatever section; without one, any width.
# vx810's first line above lists none, so its later 62X1 limits nothing.
# vx210 and vx410 are as shipped: up to 29 and 62 mm.
data=$(dirname "$0")/../data
for shipped in vx210 vx410; do
  mkdir -p "$root/$shipped/bin/inf"
  cp "$data/$shipped/sv${shipped}func" "$root/$shipped/bin/inf/"
done
# Up to 102 mm: blanks go before the key is matched, the first line decides
# although it is outside [SelectionItem], and a leading zero counts for
# nothing.
mkdir -p "$root/vx230/bin/inf"
cat >"$root/vx230/bin/inf/svvx230func" <<'EOF'
#MediaSize={103X1}
[Other]
 Media Size = { 17x54 ,	12X1 , 0102X1 , DT90X1 }
[SelectionItem]
MediaSize={12X1,29X1,38X1}
EOF
# Up to 38 mm: each other item would allow more, but is no continuous tape to
# the tool, nor is the last one, which no brace closes.
mkdir -p "$root/vx270ts/bin/inf"
printf 'MediaSize={DT102X1,62X1X1,X1,62x1,38X1,123456X1,103X1\n' \
  >"$root/vx270ts/bin/inf/svvx270tsfunc"
# No limit: no line starts with MediaSize={.
mkdir -p "$root/vx430n/bin/inf"
printf '[SelectionItem]\nMediaSizes={12X1}\nMediaSize=12X1\nMediaSize=[{29X1}]\n' \
  >"$root/vx430n/bin/inf/svvx430nfunc"

# A spooler with two printers.
mkdir -p "$tmp/bin" "$tmp/nolpstat" "$tmp/files"
printf '#!/bin/sh\necho "lp0 accepting requests since Mon 01 Jan 2024"\necho "office-label accepting requests since Mon 01 Jan 2024"\n' \
  >"$tmp/bin/lpstat"
chmod +x "$tmp/bin/lpstat"
touch "$tmp/files/rc.a" "$tmp/files/rc.b"
PATH="$tmp/bin:$PATH"

# shellcheck source=/dev/null
source "$script"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Prints the sorted candidates for the command line $@, whose last word is
# the one being completed, from the function registered for the command name
# (bash looks a full path up by its last part). A name that is registered for
# no model goes to its tool's function, which must then offer nothing.
candidates() {
  local registration registered function
  case ${1##*/} in
    svpapertoollpr*) registration='-F _solvik_svpapertoollpr' ;;
    *) registration='-F _solvik_svconflpr' ;;
  esac
  if registered=$(complete -p "${1##*/}" 2>/dev/null); then registration=$registered; fi
  function=$(sed -n 's/.*-F \([^ ]*\).*/\1/p' <<<"$registration")
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$function" "${1##*/}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
  if ((${#COMPREPLY[@]} > 0)); then printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort; fi
}

# Each case: the expected candidates | the command line, both as shell words.
# The last word of the command line is the word being completed.
while IFS='|' read -r expected words; do
  [[ -n ${words// /} ]] || continue
  want=() line=()
  eval "want=($expected)"
  eval "line=($words)"
  got=$(candidates "${line[@]}")
  want_sorted=$(if ((${#want[@]} > 0)); then printf '%s\n' "${want[@]}" | LC_ALL=C sort; fi)
  [[ $got == "$want_sorted" ]] ||
    fail "$words: got [${got//$'\n'/, }], want [${want_sorted//$'\n'/, }]"
done <<EOF
-P --help --version                               | svconflpr_vx810 ''
-P --help --version                               | svconflpr_vx810 -
--help                                            | svconflpr_vx810 --h
lp0 office-label                                  | svconflpr_vx810 -P ''
office-label                                      | svconflpr_vx810 -P o
-copy -collate -cutlabel -cutend -trimtape -compress -vladst -brit -cont -half -mirro -quality -reso -feed -media -rcfile --show --json | svconflpr_vx810 -P lp0 ''
-copy -collate -cutlabel -cutend -trimtape -compress -vladst -brit -cont -half -mirro -quality -reso -feed -media --show --json | svconflpr_vx810 -P lp0 -rcfile rc.a ''
--show                                            | svconflpr_vx810 -P lp0 --s
                                                  | svconflpr_vx810 -P lp0 -copy 2 --s
--json --dry-run                                  | svconflpr_vx810 -P lp0 -copy 2 --
-copy -collate -cutlabel -cutend -compress -cont  | svconflpr_vx810 -P lp0 -c
-collate -compress -cont                          | svconflpr_vx810 -P lp0 -copy 2 -co
ON                                                | svconflpr_vx810 -P lp0 -collate ''
ERROR DITHER                                      | svconflpr_vx810 -P lp0 -half ''
SPEED                                             | svconflpr_vx810 -P lp0 -quality ''
OFF                                               | svconflpr_vx810 -P lp0 -trimtape ''
                                                  | svconflpr_vx810 -P lp0 -compress ''
300                                               | svconflpr_vx810 -P lp0 -reso ''
                                                  | svconflpr_vx810 -P lp0 -vladst ''
                                                  | svconflpr_vx810 -P lp0 -copy ''
                                                  | svconflpr_vx810 -P lp0 -cut ''
29x90 62x29 62X1 DT90X1 Hidden 'Shelf\ Tag' Box1 "Tom\\'s\\ Box" 'DT\ Crate' 'Name\ with' | svconflpr_vx810 -P lp0 -media ''
62x29 62X1                                        | svconflpr_vx810 -P lp0 -media 6
'Shelf\ Tag'                                      | svconflpr_vx810 -P lp0 -media 'Shelf\ T'
'Shelf Tag'                                       | svconflpr_vx810 -P lp0 -media '"Shelf T'
"Tom's Box"                                       | svconflpr_vx810 -P lp0 -media "'T"
ON                                                | /opt/solvik/vx810/bin/svconflpr_vx810 -P lp0 -collate ''
"$tmp/files/rc.a" "$tmp/files/rc.b"               | svconflpr_vx810 -P lp0 -rcfile "$tmp/files/rc"
                                                  | svconflpr_vx810 -X lp0 -collate ''
                                                  | svconflpr_nomodel -P lp0 -collate ''
BINARY                                            | svconflpr_vx850nvc -P lp0 -half ''
BINARY                                            | svconflpr_vx850 -P lp0 -half ''
                                                  | svconflpr_vx830nvc -P lp0 -half ''
Crate                                             | svpapertoollpr_vx850nvc -P lp0 -d ''
-P -n -d -w -h --sync --export --import --help --version | svpapertoollpr_vx810 ''
--sync                                            | svpapertoollpr_vx810 -P lp0 --s
-n -d -w -h --sync --export --import              | svpapertoollpr_vx810 -P lp0 ''
                                                  | svpapertoollpr_vx810 -P lp0 --sync ''
-P                                                | svpapertoollpr_vx810 --export -
lp0 office-label                                  | svpapertoollpr_vx810 --sync -P ''
--dry-run --prune --json                          | svpapertoollpr_vx810 -P lp0 --import labels.tsv ''
--prune --json                                    | svpapertoollpr_vx810 -P lp0 --import labels.tsv --dry-run ''
-P --dry-run --json                               | svpapertoollpr_vx810 --prune --import - -
"$tmp/files/rc.a" "$tmp/files/rc.b"               | svpapertoollpr_vx810 -P lp0 --import "$tmp/files/rc"
"$tmp/files/rc.a" "$tmp/files/rc.b"               | svpapertoollpr_vx810 -P lp0 --dry-run --import "$tmp/files/rc"
                                                  | svpapertoollpr_vx810 -P lp0 --import labels.tsv -n ''
--version                                         | svpapertoollpr_vx810 --v
-w -h                                             | svpapertoollpr_vx810 -P lp0 -n Box ''
                                                  | svpapertoollpr_vx810 -P lp0 -d Box ''
-P                                                | svpapertoollpr_vx810 -d Box -
12 29 38 50 54 62 102 103                         | svpapertoollpr_vx810 -P lp0 -n Box -w ''
12 29                                             | svpapertoollpr_vx210 -P lp0 -n Box -w ''
29                                                | svpapertoollpr_vx210 -P lp0 -n Box -w 2
                                                  | svpapertoollpr_vx210 -P lp0 -n Box -w 5
                                                  | svpapertoollpr_vx210 -P lp0 -n DTBox -w ''
12 29 38 50 54 62                                 | svpapertoollpr_vx410 -P lp0 -n Box -w ''
                                                  | svpapertoollpr_vx410 -P lp0 -n dtBox -w ''
12 29 38 50 54 62 102                             | svpapertoollpr_vx230 -P lp0 -n Box -w ''
102                                               | svpapertoollpr_vx230 -P lp0 -n Box -w 10
90 102                                            | svpapertoollpr_vx230 -P lp0 -n DTBox -w ''
12 29 38                                          | svpapertoollpr_vx270ts -P lp0 -w ''
                                                  | svpapertoollpr_vx270ts -P lp0 -n DTBox -w ''
12 29 38 50 54 62 102 103                         | svpapertoollpr_vx430n -P lp0 -n Box -w ''
90 102                                            | svpapertoollpr_vx430n -P lp0 -n DTBox -w ''
12 29 38 50 54 62 102 103                         | svpapertoollpr_vx830nvc -P lp0 -n Box -w ''
90 102                                            | svpapertoollpr_vx810 -P lp0 -n '"DT Crate"' -w ''
90 102                                            | svpapertoollpr_vx810 -P lp0 -n 'Width\ 62' -w ''
12 29 38 50 54 62 102 103                         | svpapertoollpr_vx810 -P lp0 -n 'Dt\ Box' -w ''
12 29 38 50 54 62 102 103                         | svpapertoollpr_vx810 -P lp0 -w ''
102                                               | svpapertoollpr_vx810 -Printer lp0 -name dt1 -width 1
lp0 office-label                                  | svpapertoollpr_vx810 -P ''
Hidden 'Shelf\ Tag' Box1 "Tom\\'s\\ Box" 'DT\ Crate' 'Name\ with' | svpapertoollpr_vx810 -P lp0 -d ''
                                                  | svpapertoollpr_vx810 -P lp0 -n ''
                                                  | svpapertoollpr_vx810 -P lp0 -h ''
                                                  | svpapertoollpr_ry4400xs ''
EOF

# Without lpstat there is no printer to offer. The completion needs nothing
# but bash builtins here, so the PATH can hold nothing else.
COMP_WORDS=(svconflpr_vx810 -P '')
COMP_CWORD=2
COMPREPLY=(stale)
PATH="$tmp/nolpstat" _solvik_svconflpr svconflpr_vx810 '' -P
[[ ${#COMPREPLY[@]} -eq 0 ]] || fail "printers offered without lpstat: ${COMPREPLY[*]}"

# The oracle: every list option and value that the settings tool lists, run
# through the tool. The completion must offer exactly the accepted ones.
tool="$tmp/svconflpr_$model"
ln -s "$settings_exe" "$tool"
listing=$("$tool" -P lp0)
options=()
declare -A values=()
option=''
while IFS= read -r row; do
  if [[ $row =~ ^\ (-[a-z]+)\ *:\ ([A-Za-z]+)$ ]]; then
    option=${BASH_REMATCH[1]}
    options+=("$option")
  elif [[ -n $option && $row =~ ^\ \ \ (.*[^ ])\ *\ :\ (.*)$ ]]; then
    values[$option]+="${BASH_REMATCH[1]}"$'\n'
  fi
done <<<"$listing"
((${#options[@]} >= 16)) || fail "the listing shows ${#options[@]} options"

offered_options=$(candidates svconflpr_vx810 -P lp0 '')
for option in "${options[@]}"; do
  if [[ $option == -cut ]]; then
    grep -qx -- "$option" <<<"$offered_options" && fail "-cut offered although the tool refuses it"
    continue
  fi
  grep -qx -- "$option" <<<"$offered_options" || fail "option $option not offered"
  accepted=''
  if [[ -n ${values[$option]:-} ]]; then
    while IFS= read -r value; do
      cp "$inf/sv${model}rc" "$tmp/trial.rc"
      status=0
      "$tool" -P lp0 -rcfile "$tmp/trial.rc" "$option" "$value" 2>/dev/null || status=$?
      case $status in
        0) accepted+="$value"$'\n' ;;
        11) ;;
        *) fail "$option $value: the tool ended with status $status" ;;
      esac
    done <<<"${values[$option]%$'\n'}"
  fi
  # An opening quote asks for the candidates unescaped.
  got=$(candidates svconflpr_vx810 -P lp0 "$option" '"')
  accepted_sorted=$(if [[ -n $accepted ]]; then printf '%s' "$accepted" | LC_ALL=C sort; fi)
  [[ $got == "$accepted_sorted" ]] ||
    fail "$option: completion offers [${got//$'\n'/, }], the tool accepts [${accepted_sorted//$'\n'/, }]"
done
grep -qx -- -rcfile <<<"$offered_options" || fail "-rcfile not offered"
# The names the tool lists as custom labels are the ones completion offers.
grep -qx 'Shelf Tag' <<<"${values[-media]}" || fail "the tool does not list the custom label"

# The oracle of -w: every width of the name's table, added on each model with
# a function file. Last, since each add writes the model's function file.
for label_model in vx210 vx230 vx270ts vx410 vx430n vx810 vx850nvc; do
  # The model's other data files, as shipped: an add reads and writes them.
  cp "$data/$label_model/paperinf$label_model" "$data/$label_model/ImagingArea" \
    "$data/$label_model/sv${label_model}rc" "$root/$label_model/bin/inf/"
  mkdir -p "$root/$label_model/bin/lpd"
  ln -sf "$companion_exe" "$root/$label_model/bin/lpd/svpapertoolcups"
  label_tool="$tmp/svpapertoollpr_$label_model"
  ln -sf "$label_exe" "$label_tool"
  for name in Trial DTTrial; do
    if [[ $name == DT* ]]; then widths=(90 102); else widths=(12 29 38 50 54 62 102 103); fi
    taken=''
    for width in "${widths[@]}"; do
      status=0
      "$label_tool" -P lp0 -n "$name" -w "$width" -h 50 >/dev/null 2>"$tmp/stderr" || status=$?
      if ((status == 0)); then
        taken+="$width"$'\n'
      elif ((status != 2)) || ! grep -Eqx -- \
        "svpapertoollpr_$label_model: -w $width: $label_model takes labels up to [0-9]+ mm wide" \
        "$tmp/stderr"; then
        fail "label tool on $label_model -n $name -w $width: status $status, $(head -c 200 "$tmp/stderr")"
      fi
    done
    got=$(candidates "svpapertoollpr_$label_model" -P lp0 -n "$name" -w '')
    taken_sorted=$(if [[ -n $taken ]]; then printf '%s' "$taken" | LC_ALL=C sort; fi)
    [[ $got == "$taken_sorted" ]] ||
      fail "$label_model -n $name -w: completion offers [${got//$'\n'/, }], the tool takes [${taken_sorted//$'\n'/, }]"
  done
done

if ((failures > 0)); then
  echo "$failures completion checks failed" >&2
  exit 1
fi
echo "completion ok"
