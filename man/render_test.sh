#!/usr/bin/env bash
# A man page renders with groff without a single warning (-ww turns all of
# them on), typeset for paper and for a terminal, with the preprocessors its
# first line names (as man runs them), and it has the sections and the fixed
# date that a page of ours must have.
# Usage: render_test.sh <page>
set -euo pipefail
page=$1
fail() { echo "FAIL: $page: $*" >&2; exit 1; }

preprocessors=()
first=$(head -n 1 "$page")
if [[ $first =~ ^\'\\\"\ ([a-z]+) ]]; then
  letters=${BASH_REMATCH[1]}
  [[ $letters == *t* ]] && preprocessors+=(-t)
  [[ $letters == *e* ]] && preprocessors+=(-e)
  [[ $letters == *p* ]] && preprocessors+=(-p)
fi

for device in ps utf8; do
  status=0
  warnings=$(groff "${preprocessors[@]}" -man -ww -z -T"$device" "$page" 2>&1) || status=$?
  [[ $status -eq 0 ]] || fail "groff -T$device ended with status $status: $warnings"
  [[ -z $warnings ]] || fail "warnings from groff -T$device:"$'\n'"$warnings"
done

# A fixed date in the title line: the same page whenever it is built.
grep -Eq '^\.TH [A-Z]+ [0-9] [0-9]{4}-[0-9]{2}-[0-9]{2} ' "$page" ||
  fail "the .TH line has no fixed date"

case $page in
  *.8) sections=(NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES EXAMPLES "SEE ALSO") ;;
  *) sections=(NAME SYNOPSIS DESCRIPTION FILES EXAMPLES "SEE ALSO") ;;
esac
for section in "${sections[@]}"; do
  grep -qx "\.SH \"\{0,1\}$section\"\{0,1\}" "$page" || fail "no section $section"
done
if [[ $page == *.8 ]]; then
  for reference in "lpoptions (1)" "lpadmin (8)"; do
    grep -qx "\.BR $reference,\{0,1\}" "$page" || fail "SEE ALSO lacks $reference"
  done
fi
echo "$page ok"
