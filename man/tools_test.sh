#!/usr/bin/env bash
# The man pages document what the tools really do. The tools run on a model's
# sample data in the end-to-end data root, and the rendered pages must show:
#   - a paragraph for every option of the settings tool's listing, and every
#     value of it;
#   - for each exit status that a table of command lines provokes, the message
#     the tool printed, with its subject replaced by the page's placeholder,
#     in that status's row of EXIT STATUS;
#   - a paragraph for every option of the label tool's usage text and of
#     what --help adds to it, and exactly the widths the usage text names;
#   - the label tool's lines of --sync, --export, --import and a queue left
#     out of step, in the words and field order the page gives them;
#   - the rewrite the tools really do: the staging file beside the data file,
#     renamed onto it, and no other rewrite.
# Usage: tools_test.sh <page dir> <settings tool> <label tool> <companion>
#                      <data root> <sample data dir>
set -euo pipefail
pages=$1 settings_exe=$2 label_exe=$3 companion_exe=$4 root=$5 data=$6

model=vx810
tmp=$(mktemp -d /tmp/solvik-mantools-XXXXXX)
# Like every end-to-end test, this one starts from an empty data root.
trap 'rm -rf "$tmp" "${root:?}"' EXIT
rm -rf "${root:?}"
mkdir -p "$root/$model/bin/inf" "$root/$model/bin/lpd"
cp "$data/$model/"* "$root/$model/bin/inf/"
ln -s "$companion_exe" "$root/$model/bin/lpd/svpapertoolcups"
ln -s "$settings_exe" "$tmp/svconflpr_$model"
ln -s "$settings_exe" "$tmp/svconflpr_nomodel"
ln -s "$label_exe" "$tmp/svpapertoollpr_$model"
ln -s "$label_exe" "$tmp/svpapertoollpr_nomodel"
printf 'Copies=1\n' >"$tmp/noheader.rc"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The page as plain text, unhyphenated, with lines long enough that no
# message is broken.
render() { groff -t -man -rHY=0 -rLL=250n -Tascii -P-cbou "$1"; }
# The lines of section $1 of the rendered page $2.
section() { awk -v name="$1" '/^[A-Z]/ { on = ($0 == name) } on' <<<"$2"; }
# Whether the text $2 holds $1 as a whole word.
has_word() { [[ $2 =~ (^|[^-_A-Za-z0-9])"$1"([^-_A-Za-z0-9]|$) ]]; }
# Whether the OPTIONS section $2 has a paragraph headed by the option $1.
has_option() { grep -Eq -- "^ {7}$1( |\$)" <<<"$2"; }
# The row of status $1 in an EXIT STATUS section $2: its lines, joined, with
# blanks collapsed. A row starts with the status and ends before the next.
status_rows() {
  awk -v status="$1" '
    /^ +[0-9]+ / { on = ($1 == status) }
    on { sub(/^ +/, ""); printf "%s ", $0 }' <<<"$2" | tr -s ' '
}

settings_page=$(render "$pages/svconflpr.8")
label_page=$(render "$pages/svpapertoollpr.8")
settings_options=$(section OPTIONS "$settings_page")
settings_status=$(section "EXIT STATUS" "$settings_page")
label_options=$(section OPTIONS "$label_page")
label_status=$(section "EXIT STATUS" "$label_page")

# 1. The listing's options and values.
listing=$("$tmp/svconflpr_$model" -P lp0)
count=0
while IFS= read -r row; do
  if [[ $row =~ ^\ (-[a-z]+) ]]; then
    word=${BASH_REMATCH[1]}
    has_option "$word" "$settings_options" || fail "svconflpr(8) lacks option $word"
    count=$((count + 1))
  elif [[ $row =~ ^\ \ \ ([^ ]+)\ +:\  ]]; then
    word=${BASH_REMATCH[1]}
    has_word "$word" "$settings_options" || fail "svconflpr(8) lacks value $word"
    count=$((count + 1))
  fi
done <<<"$listing"
((count > 40)) || fail "only $count options and values in the listing"

# 2. Statuses and messages. Each case: status | subject | placeholder | args.
while IFS='|' read -r want subject placeholder args; do
  [[ -n ${args// /} ]] || continue
  want=${want// /}
  subject=$(sed 's/^ *//; s/ *$//' <<<"$subject")
  placeholder=$(sed 's/^ *//; s/ *$//' <<<"$placeholder")
  argv=()
  eval "argv=($args)"
  tool=${argv[0]}
  status=0
  output=$("$tmp/$tool" "${argv[@]:1}" 2>"$tmp/stderr") || status=$?
  # A message on standard error is the one to find; else the first line of
  # standard output.
  if [[ -s $tmp/stderr ]]; then output=$(<"$tmp/stderr"); fi
  [[ $status -eq $want ]] || { fail "$args: status $status, want $want ($output)"; continue; }
  message=${output//"$subject"/"$placeholder"}
  message=${message//"$tool: "/"program: "}
  message=$(head -n 1 <<<"$message" | sed 's|^.*_nomodel ||' | tr -s ' ')
  case $tool in
    svconflpr_*) rows=$(status_rows "$want" "$settings_status") page=svconflpr.8 ;;
    *) rows=$(status_rows "$want" "$label_status") page=svpapertoollpr.8 ;;
  esac
  [[ $rows == *"$message"* ]] || fail "$page: no row $want with [$message] (from: $args)"
done <<EOF
2  |                       |              | svconflpr_$model -P
2  | -X lp0                | option value | svconflpr_$model -X lp0
2  | -cut ON               | option value | svconflpr_$model -P lp0 -cut ON
2  | -collate on           | option value | svconflpr_$model -P lp0 -collate on
12 | -copy 0               | option value | svconflpr_$model -P lp0 -copy 0
11 | -media 102x152        | option value | svconflpr_$model -P lp0 -media 102x152
1  | /nonexistent/trial.rc | path         | svconflpr_$model -P lp0 -rcfile /nonexistent/trial.rc -copy 2
5  |                       |              | svconflpr_$model -P lp0 -rcfile $tmp/noheader.rc -copy 2
12 | -copy 1e2             | option value | svconflpr_$model -P lp0 -copy 1e2
2  |                       |              | svconflpr_nomodel -P lp0
0  | Nothing               | name         | svpapertoollpr_$model -P lp0 -d Nothing
2  |                       |              | svpapertoollpr_nomodel -P lp0 -d Nothing
2  | -w 63                 | option value | svpapertoollpr_$model -P lp0 -n Foo -w 63 -h 29
2  | -w 62                 | option value | svpapertoollpr_$model -P lp0 -n DT62 -w 62 -h 29
2  | -h 0                  | option value | svpapertoollpr_$model -P lp0 -n Foo -w 29 -h 0
2  | -h 6                  | option value | svpapertoollpr_$model -P lp0 -n Foo -w 29 -h 6
2  | 62x29                 | name         | svpapertoollpr_$model -P lp0 -n 62x29 -w 62 -h 29
2  | -x                    | option       | svpapertoollpr_$model -P lp0 -x Box
2  |                       |              | svpapertoollpr_$model -P lp0 -n A -d B
2  |                       |              | svpapertoollpr_$model -P lp0 -n A -w 29
2  |                       |              | svpapertoollpr_$model -P lp0
2  |                       |              | svpapertoollpr_$model -d Box
2  | --import              | option       | svpapertoollpr_$model -P lp0 --import
2  | --frob                | option       | svpapertoollpr_$model -P lp0 --sync --frob
2  |                       |              | svpapertoollpr_$model -P lp0 --sync --export
2  |                       |              | svpapertoollpr_$model -P lp0 -d Box --import labels.tsv
2  |                       |              | svpapertoollpr_$model -P lp0 --export --prune
2  |                       |              | svpapertoollpr_$model -P lp0 --dry-run
EOF

# 3. The label tool's options and widths, as its usage text gives them.
usage=$("$tmp/svpapertoollpr_$model")
for option in $(grep -oE -- '[ [](-[A-Za-z]) ' <<<"$usage" | tr -d ' [' | sort -u); do
  has_option "$option" "$label_options" || fail "svpapertoollpr(8) lacks option $option"
done
# --help: the usage text, then the long options.
help=$("$tmp/svpapertoollpr_$model" --help)
[[ $help == "$usage"$'\n'* ]] || fail "--help does not start with the usage text"
long_options=$(grep -oE -- '--[a-z][-a-z]*' <<<"${help#"$usage"}" | sort -u)
[[ $(wc -l <<<"$long_options") -ge 5 ]] || fail "--help names only [${long_options//$'\n'/ }]"
for option in $long_options; do
  has_option "$option" "$label_options" || fail "svpapertoollpr(8) lacks option $option"
done
width_line=$(grep 'Label width is' <<<"$usage")
standard=$(grep -o '[0-9]\+mm' <<<"${width_line%% and *}" | tr -d m | sort -n | xargs)
dt=$(grep -o '[0-9]\+mm' <<<"${width_line#* and }" | tr -d m | sort -n | xargs)
documented_dt=$(grep 'holding DT or dt' <<<"$label_options" | grep -o '[0-9]\+' | sort -n | xargs)
documented_standard=$(grep 'any other' <<<"$label_options" | grep -o '[0-9]\+' | sort -n | xargs)
[[ -n $standard && $documented_standard == "$standard" ]] ||
  fail "svpapertoollpr(8) widths [$documented_standard], the tool [$standard]"
[[ -n $dt && $documented_dt == "$dt" ]] ||
  fail "svpapertoollpr(8) DT widths [$documented_dt], the tool [$dt]"

# 4. The rewrite. The settings tool needs nothing at <rc file>.old, stages the
#    new rc file as <rc file>.$$$ (a directory there makes the rewrite fail
#    with status 1 and leaves the rc file alone); the label tool stages every
#    data file the same way. The pages must describe that staging file and its
#    rename, and no .old file anywhere.
staged='.$$$'
trial=$tmp/trial.rc
cp "$data/$model/sv${model}rc" "$trial"
mkdir "$trial.old"
"$tmp/svconflpr_$model" -P lp0 -rcfile "$trial" -copy 2 2>/dev/null || fail "the settings tool needs $trial.old"
grep -qx 'Copies=2' "$trial" || fail "the settings tool did not rewrite $trial"
rmdir "$trial.old"
cp "$trial" "$tmp/trial.before"
mkdir "$trial$staged"
status=0
"$tmp/svconflpr_$model" -P lp0 -rcfile "$trial" -copy 3 2>/dev/null || status=$?
[[ $status -eq 1 ]] || fail "settings tool with $trial$staged blocked: status $status, want 1"
cmp -s "$trial" "$tmp/trial.before" || fail "the settings tool did not stage the rc file as $trial$staged"
func=$root/$model/bin/inf/sv${model}func
"$tmp/svpapertoollpr_$model" -P lp0 -n Trial -w 29 -h 50 >/dev/null || fail "the label tool cannot add Trial"
cp "$func" "$tmp/func.before"
mkdir "$func$staged"
# Both a delete and an add then fail with status 255 and the system's error
# text, as the row of EXIT STATUS says.
blocked_run() {
  local status=0 output
  output=$("$tmp/svpapertoollpr_$model" -P lp0 "$@") || status=$?
  [[ $status -eq 255 ]] || fail "label tool $* with $func$staged blocked: status $status, want 255"
  [[ $output == "Is a directory" ]] || fail "label tool $* with $func$staged blocked printed [$output]"
  cmp -s "$func" "$tmp/func.before" || fail "the label tool $* did not stage the function file as $func$staged"
}
blocked_run -d Trial
blocked_run -n Other -w 29 -h 50
[[ $(status_rows 255 "$label_status") == *"The system's error text"*"while adding or while deleting"* ]] ||
  fail "svpapertoollpr(8): no row 255 with the system's error text for an add and a delete"
rmdir "$func$staged"

# 5. The label tool's lines for the queue and the label format file.
label_format=$(section "LABEL FORMAT FILE" "$label_page")
#    --sync's summary, its numbers standing for n.
status=0
output=$("$tmp/svpapertoollpr_$model" -P lp0 --sync 2>/dev/null) || status=$?
[[ $status -eq 0 && $output =~ ^lp0:\ [0-9]+\ added,\ [0-9]+\ removed,\ [0-9]+\ kept$ ]] ||
  fail "--sync: status $status, printed [$output]"
summary=$(sed -E 's/^lp0:/queue:/; s/[0-9]+/n/g' <<<"$output")
[[ $(status_rows 0 "$label_status") == *"$summary"* ]] ||
  fail "svpapertoollpr(8): no row 0 with [$summary]"
#    --export: the fields in the order the page gives, the ID the one of the
#    function file's entry.
id=$(grep -o 'SvL[^/]*/Trial$' "$func" | cut -d/ -f1)
line=$("$tmp/svpapertoollpr_$model" -P lp0 --export | grep '^Trial'$'\t') ||
  fail "--export does not print Trial"
[[ -n $id && $line == "Trial"$'\t'"29"$'\t'"50"$'\t'"$id" ]] ||
  fail "--export prints [$line] for Trial, 29 by 50 mm, ID [$id]"
grep -Eq '^ +name TAB width TAB length TAB ID$' <<<"$label_format" ||
  fail "svpapertoollpr(8) LABEL FORMAT FILE lacks the line name TAB width TAB length TAB ID"
#    A failed delete whose queue cannot be put back: the commit fails after
#    the companion took the name out (a directory stands at the record's
#    name), and the companion refuses the sync that would put it back.
companion=$root/$model/bin/lpd/svpapertoolcups
record="$root/$model/bin/inf/commit.\$\$\$"
rm "$companion"
cat >"$companion" <<EOF
#!/bin/sh
[ "\$3" = -sync ] && exit 3
"$companion_exe" "\$@" || exit \$?
[ "\$3" = -d ] && mkdir '$record'
exit 0
EOF
chmod 755 "$companion"
status=0
output=$("$tmp/svpapertoollpr_$model" -P lp0 -d Trial 2>/dev/null) || status=$?
rmdir "$record"
ln -sf "$companion_exe" "$companion"
[[ $status -eq 255 ]] || fail "delete whose commit fails: status $status"
not_put_back=$(tail -n 1 <<<"$output" | sed 's/ lp0 / queue /')
[[ $not_put_back == *"out of step"* && $(status_rows 255 "$label_status") == *"$not_put_back"* ]] ||
  fail "svpapertoollpr(8): no row 255 with [$not_put_back]"
#    --import: what --export printed comes back unchanged; a file with a
#    new format and without Trial, pruned, in a dry run: one line per change
#    with a verb the page names, then the summary.
exported=$("$tmp/svpapertoollpr_$model" -P lp0 --export)
status=0
output=$("$tmp/svpapertoollpr_$model" -P lp0 --import - <<<"$exported" 2>&1) || status=$?
[[ $status -eq 0 && $output =~ ^lp0:\ 0\ added,\ 0\ replaced,\ 0\ deleted,\ [1-9][0-9]*\ unchanged$ ]] ||
  fail "--import of the export: status $status, printed [$output]"
summary=$(sed -E 's/^lp0:/queue:/; s/[0-9]+/n/g' <<<"$output")
[[ $(status_rows 0 "$label_status") == *"$summary"* ]] ||
  fail "svpapertoollpr(8): no row 0 with [$summary]"
printf '# a comment\nFresh\t38\t90\n' >"$tmp/fresh.tsv"
status=0
output=$("$tmp/svpapertoollpr_$model" -P lp0 --import "$tmp/fresh.tsv" --prune --dry-run 2>&1) ||
  status=$?
[[ $status -eq 0 && $output == *$'add Fresh\n'*$'delete Trial\n'*"lp0: 1 added, 0 replaced, 1 deleted,"* ]] ||
  fail "--import --prune --dry-run: status $status, printed [$output]"
while read -r verb _; do
  [[ $verb == lp0: ]] && continue
  has_word "$verb name" "$(status_rows 0 "$label_status")" ||
    fail "svpapertoollpr(8): no row 0 with the dry run's [$verb name]"
done <<<"$output"
#    A format that gets a new ID although its line gives one: the line that
#    names it, in row 0 and in --import's paragraph, with its reason there
#    (its numbers standing for n, the format holding the ID for other).
trial_id=$(grep -o 'SvL[^/]*/Trial$' "$func" | cut -d/ -f1)
for line in $'Odd\t29\t70\tSvL_62X1_____033E046ABCDE' $'Trail\t29\t50\t'"$trial_id"; do
  name=${line%%$'\t'*}
  status=0
  output=$("$tmp/svpapertoollpr_$model" -P lp0 --import - --dry-run <<<"$line" 2>&1) || status=$?
  notice=$(grep "^$name: new ID " <<<"$output") || true
  [[ $status -eq 0 && $notice =~ ^$name:\ new\ ID\ SvL[0-9A-Z_]{22}\ \((.*)\)$ ]] ||
    { fail "--import --dry-run of [$line]: status $status, printed [$output]"; continue; }
  reason=$(sed -E 's/Trial$/other/; s/[0-9]+/n/g' <<<"${BASH_REMATCH[1]}")
  [[ $(status_rows 0 "$label_status") == *"name: new ID ID (reason)"* ]] ||
    fail "svpapertoollpr(8): no row 0 with [name: new ID ID (reason)]"
  import_paragraph=$(sed -n '/^ *--import file$/,/^ *--dry-run$/p' <<<"$label_options" | tr -s ' \n' '  ')
  [[ $import_paragraph == *"name: new ID ID (reason)"*" $reason "* ]] ||
    fail "svpapertoollpr(8) --import lacks [name: new ID ID (reason)] or the reason [$reason]"
done
#    A file with 21 bad lines: the first 20, then how many more.
for ((i = 1; i <= 21; i++)); do printf 'Bad %d\t63\t29\n' "$i"; done >"$tmp/bad.tsv"
status=0
"$tmp/svpapertoollpr_$model" -P lp0 --import "$tmp/bad.tsv" >/dev/null 2>"$tmp/stderr" || status=$?
[[ $status -eq 2 && $(wc -l <"$tmp/stderr") -eq 21 && $(head -n 1 "$tmp/stderr") == "$tmp/bad.tsv:1: "* ]] ||
  fail "--import of 21 bad lines: status $status, printed [$(head -n 2 "$tmp/stderr")]"
rows=$(status_rows 2 "$label_status")
[[ $rows == *"file:line: reason"* ]] || fail "svpapertoollpr(8): no row 2 with [file:line: reason]"
more=$(tail -n 1 "$tmp/stderr")
more=$(sed -E 's/[0-9]+/n/g' <<<"file:${more#"$tmp/bad.tsv:"}")
[[ $rows == *"$more"* ]] || fail "svpapertoollpr(8): no row 2 with [$more]"
#    A file that cannot be read: the system's error text after the path.
status=0
"$tmp/svpapertoollpr_$model" -P lp0 --import "$tmp/none.tsv" >/dev/null 2>"$tmp/stderr" || status=$?
[[ $status -eq 2 && $(<"$tmp/stderr") == "svpapertoollpr_$model: $tmp/none.tsv: No such file or directory" ]] ||
  fail "--import of a missing file: status $status, printed [$(<"$tmp/stderr")]"
[[ $rows == *"program: file: text"* ]] || fail "svpapertoollpr(8): no row 2 with [program: file: text]"
#    A file that is no text: its own line in that row.
printf 'Box\t29\t70\n# \0\n' >"$tmp/nul.tsv"
status=0
"$tmp/svpapertoollpr_$model" -P lp0 --import "$tmp/nul.tsv" >/dev/null 2>"$tmp/stderr" || status=$?
message=$(<"$tmp/stderr")
message=${message/#"svpapertoollpr_$model: $tmp/nul.tsv: "/"program: file: "}
[[ $status -eq 2 && $message == "program: file: "?* && $rows == *"$message"* ]] ||
  fail "--import of a file with a NUL byte: status $status; svpapertoollpr(8) needs a row 2 with [$message]"
#    A file cut short: the reason of its last line, in LABEL FORMAT FILE.
printf 'Box\t29\t70\nShelf\t62\t2' >"$tmp/cut.tsv"
status=0
"$tmp/svpapertoollpr_$model" -P lp0 --import "$tmp/cut.tsv" >/dev/null 2>"$tmp/stderr" || status=$?
message=$(<"$tmp/stderr")
message=${message/#"$tmp/cut.tsv:2: "/"file:line: "}
if [[ $status -ne 2 || $message != "file:line: "?* ]] || ! grep -qF -- "$message" <<<"$label_format"; then
  fail "--import of a file cut short: status $status; svpapertoollpr(8) LABEL FORMAT FILE needs [$message]"
fi

settings_description=$(section DESCRIPTION "$settings_page" | tr -s ' \n' '  ')
label_description=$(section DESCRIPTION "$label_page" | tr -s ' \n' '  ')
[[ $settings_description == *"rcfile$staged beside it"*"renamed onto the rc file in one step"* ]] ||
  fail "svconflpr(8) does not describe the staging file rcfile$staged and its rename"
[[ $label_description == *"file$staged beside it"*"renamed onto the data file in one step"* ]] ||
  fail "svpapertoollpr(8) does not describe the staging file file$staged and its rename"
for page in svconflpr.8 svpapertoollpr.8; do
  if grep -n '\.old\b' <(render "$pages/$page"); then fail "$page describes a .old file"; fi
done

if ((failures > 0)); then
  echo "$failures documentation checks failed" >&2
  exit 1
fi
echo "man pages match the tools"
