#!/usr/bin/env bash
# The Ansible example applies a label format file with the label format tool
# of the test build, against the end-to-end data root, on this machine
# (ansible-playbook -i localhost, -c local), with the companion's test double
# in place of svpapertoolcups:
#   1. check mode (--check) before the first run reports a change and
#      changes nothing: no data file, no copy of the label format file;
#   2. the first run reports a change, and the model then holds the file's
#      formats: --export shows each with its width and length, and a format
#      that came with an ID under that ID;
#   3. a second run reports changed=0 and rewrites nothing: every data file
#      keeps its bytes, inode and modification time;
#   4. check mode with a changed file reports the change, names the format
#      it would add and changes nothing;
#   5. solvik_prune deletes the formats that the file does not hold;
#   6. solvik_cups_server reaches the tool as CUPS_SERVER, and without it
#      CUPS_SERVER stays unset;
#   7. the example's own label format file is a valid one.
# Usage: playbook_test.sh <ansible-playbook> <playbook> <label tool>
#                         <companion double> <data root> <sample data dir>
#                         <work dir>
set -euo pipefail
ansible=$1 playbook=$2 label_exe=$3 companion_exe=$4 root=$5 data=$6 work=$7

command -v "$ansible" >/dev/null ||
  { echo "FAIL: $ansible not found (apt-get install ansible-core)" >&2; exit 1; }

model=vx810
inf=$root/$model/bin/inf
# Like every end-to-end test, this one starts from an empty data root.
trap 'rm -rf "${root:?}"' EXIT
rm -rf "${root:?}" "${work:?}"
mkdir -p "$inf" "$root/$model/bin/lpd" "$work/tmp" "$work/home" "$work/server"

# The model's sample data, and the test double where the tool starts its
# companion.
reset_root() {
  rm -rf "${inf:?}"/*
  cp "$data/$model/"* "$inf/"
}
cp "$companion_exe" "$root/$model/bin/lpd/svpapertoolcups"
reset_root

# The build's label tool under the model's command name: the name, not the
# path, tells it the model.
# It notes the CUPS_SERVER it was started with, for the companion it starts.
tool=$work/svpapertoollpr
servers=$work/cups_server.log
cat >"$tool" <<EOF
#!/bin/bash
echo "\${CUPS_SERVER-unset}" >>$(printf %q "$servers")
exec -a svpapertoollpr_$model $(printf %q "$label_exe") "\$@"
EOF
chmod +x "$tool"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Ansible quiet, fast and inside the work directory: no configuration file
# but an empty one, no retry files, no cows, no colour, no warnings about an
# implicit localhost, its temporary files and its home under the work dir.
: >"$work/ansible.cfg"
export ANSIBLE_CONFIG=$work/ansible.cfg ANSIBLE_HOME=$work/home \
  ANSIBLE_LOCAL_TEMP=$work/tmp/local ANSIBLE_REMOTE_TEMP=$work/tmp/remote \
  ANSIBLE_RETRY_FILES_ENABLED=false ANSIBLE_NOCOWS=1 ANSIBLE_NOCOLOR=1 \
  ANSIBLE_LOCALHOST_WARNING=false ANSIBLE_PYTHON_INTERPRETER=auto_silent \
  ANSIBLE_DEPRECATION_WARNINGS=false ANSIBLE_SYSTEM_WARNINGS=false

labels=$work/labels.tsv
dest=$work/server/labels-$model-lp0.tsv
cat >"$work/vars.yml" <<EOF
solvik_hosts: localhost
ansible_become: false
solvik_model: $model
solvik_label_tool: $tool
solvik_queue: lp0
solvik_label_file: $labels
solvik_label_dest: $dest
EOF

# Runs the playbook with the arguments $@ added; its output goes to
# $work/out. Sets `changed` to the "changed=" count of the recap, or to
# -1 when the run failed.
changed=''
play() {
  local status=0 recap
  "$ansible" -i localhost, -c local -e "@$work/vars.yml" "$@" "$playbook" >"$work/out" 2>&1 ||
    status=$?
  recap=$(grep -E '^localhost +: ' "$work/out" || true)
  if [[ $status -ne 0 || $recap != *" failed=0 "* || ! $recap =~ \ changed=([0-9]+)\  ]]; then
    fail "ansible-playbook $* ended with status $status:"$'\n'"$(cat "$work/out")"
    changed=-1
    return 0
  fi
  changed=${BASH_REMATCH[1]}
}

# Every data file's and the copy's bytes, inode and modification time.
state() {
  local file
  for file in "$inf"/* "$dest"; do
    if [[ -e $file ]]; then
      printf '%s %s %s\n' "$file" "$(sha256sum <"$file")" "$(stat -c '%i %.9Y' "$file")"
    else
      printf '%s absent\n' "$file"
    fi
  done
}

export_formats() { "$tool" -P lp0 --export; }

# Whether the export $1 holds the format $2, $3 by $4 mm, with the ID $5 when
# it is given.
has_format() {
  awk -F '\t' -v name="$2" -v width="$3" -v length_="$4" -v id="$5" '
    $1 == name && $2 == width && $3 == length_ && (id == "" || $4 == id) { found = 1 }
    END { exit !found }' <<<"$1"
}

# The file comes from a server that has three formats: their lines carry
# their IDs. One line is written by hand, without an ID; a name may begin
# with "#" on a line that has tabs.
"$tool" -P lp0 -n "Shelf Tag" -w 62 -h 29 || fail "cannot add Shelf Tag"
"$tool" -P lp0 -n "Crate" -w 54 -h 120 || fail "cannot add Crate"
"$tool" -P lp0 -n "#1 Sale" -w 29 -h 70 || fail "cannot add #1 Sale"
exported=$(export_formats)
[[ $(wc -l <<<"$exported") -eq 3 ]] || fail "the reference server exports [$exported]"
{
  printf '# label formats of the shop\n\n'
  printf '%s\n' "$exported"
  printf 'Hand Made\t38\t90\n'
} >"$labels"

# This server: a Shelf Tag of another length, and a format of its own.
reset_root
"$tool" -P lp0 -n "Shelf Tag" -w 62 -h 100 || fail "cannot add Shelf Tag here"
"$tool" -P lp0 -n "Local" -w 29 -h 50 || fail "cannot add Local"

# 1. Check mode first: a change to report, nothing changed.
before=$(state)
play --check
[[ $changed -ge 1 ]] || fail "check mode before the first run: changed=$changed"
[[ $(state) == "$before" ]] || fail "check mode changed a file"
[[ ! -e $dest ]] || fail "check mode copied the label format file"

# 2. The first run.
play
[[ $changed -ge 1 ]] || fail "first run: changed=$changed"
cmp -s "$labels" "$dest" || fail "the label format file was not copied to $dest"
formats=$(export_formats)
while IFS=$'\t' read -r name width length id; do
  [[ -n $length ]] || continue # a comment or a blank line
  # Shelf Tag had another size here: it is replaced as -n replaces it.
  [[ $name == "Shelf Tag" ]] && id=''
  has_format "$formats" "$name" "$width" "$length" "$id" ||
    fail "$name, $width by $length mm, ID [$id], not so after the import: [$formats]"
done <"$labels"
has_format "$formats" Local 29 50 '' || fail "Local was changed without solvik_prune"
[[ $(wc -l <<<"$formats") -eq 5 ]] || fail "after the import the model holds [$formats]"

# 3. In step: nothing to change, nothing rewritten.
before=$(state)
play
[[ $changed == 0 ]] || fail "second run: changed=$changed"$'\n'"$(cat "$work/out")"
[[ $(state) == "$before" ]] || fail "the second run rewrote a file:"$'\n'"$before"$'\n'"$(state)"
play --check
[[ $changed == 0 ]] || fail "check mode in step: changed=$changed"
[[ $(state) == "$before" ]] || fail "check mode in step rewrote a file"

# 4. A new format in the file: check mode reports it and changes nothing.
printf 'New One\t50\t60\n' >>"$labels"
play --check
[[ $changed -ge 1 ]] || fail "check mode with a new format: changed=$changed"
grep -q '"add New One"' "$work/out" || fail "check mode does not name the format it would add"
[[ $(state) == "$before" ]] || fail "check mode with a new format changed a file"

# 5. --prune: the file's formats and no others.
play -e solvik_prune=true
[[ $changed -ge 1 ]] || fail "run with solvik_prune: changed=$changed"
formats=$(export_formats)
if grep -q '^Local'$'\t' <<<"$formats"; then fail "Local is still there after solvik_prune"; fi
has_format "$formats" "New One" 50 60 '' || fail "New One was not added"
[[ $(wc -l <<<"$formats") -eq 5 ]] || fail "after the pruning import the model holds [$formats]"

#    Without solvik_cups_server the tool finds the scheduler as libcups
#    does by itself: CUPS_SERVER stays unset.
[[ $(sort -u "$servers") == unset ]] || fail "CUPS_SERVER was set: $(sort -u "$servers")"

# 6. solvik_cups_server points the tool, and so its companion, at a
#    scheduler of the administrator's choice.
: >"$servers"
play -e solvik_cups_server=/run/cups-private/cups.sock
[[ $(sort -u "$servers") == /run/cups-private/cups.sock ]] ||
  fail "solvik_cups_server did not reach the tool: $(sort -u "$servers")"

# 7. The example's own label format file is one the tool takes.
example=$(dirname "$playbook")/labels.tsv
output=$("$tool" -P lp0 --import "$example" --dry-run 2>&1) ||
  fail "the example's $example is refused: $output"

if ((failures > 0)); then
  echo "$failures playbook checks failed" >&2
  exit 1
fi
echo "the Ansible example applies label format files"
