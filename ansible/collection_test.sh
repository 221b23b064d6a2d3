#!/usr/bin/env bash
# Checks of the collection solvik.label_printers, with the Python that
# ansible-core runs under (the interpreter of ansible-playbook's first line):
#
#   collection_test.sh units <collections dir>
#       the unit tests of tests/unit, with python3 -m unittest
#   collection_test.sh sanity <collections dir> <work dir>
#       ansible-test sanity on a copy outside any git work tree (ansible-test
#       would list a git tree's files, which the copy is not one of): the
#       tests that need nothing beyond ansible-core, ansible-doc and the shell
#       linter; those that install their own requirements into virtual
#       environments with pip (ansible-doc, changelog, import, pep8, pylint,
#       pslint, runtime-metadata, validate-modules, yamllint) are skipped and
#       named, and ansible-doc renders each module's documentation instead
#   collection_test.sh build <collections dir> <work dir>
#       ansible-galaxy collection build, and the archive's files: the
#       modules, their shared code, the metadata and no test output
set -euo pipefail
command=$1 collections=$(cd "$2" && pwd) work=${3:-}
collection=$collections/ansible_collections/solvik/label_printers

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

playbook=$(command -v ansible-playbook) || fail "ansible-playbook not found (apt-get install ansible-core)"
read -r -a python < <(sed -n '1s/^#! *//p' "$playbook")
"${python[@]}" -c 'import ansible' 2>/dev/null || fail "${python[*]} cannot import ansible"

case $command in
  units)
    cd "$collection/tests/unit/plugins/modules"
    PYTHONDONTWRITEBYTECODE=1 PYTHONPATH=$collections "${python[@]}" -m unittest -v test_label_formats test_printer_settings
    ;;
  sanity)
    command -v ansible-test >/dev/null || fail "ansible-test not found (apt-get install ansible-core)"
    rm -rf "${work:?}"
    mkdir -p "$work"
    copy=$(mktemp -d "${TMPDIR:-/tmp}/solvik-sanity.XXXXXX")
    trap 'rm -rf "$copy"' EXIT
    mkdir -p "$copy/ansible_collections/solvik"
    cp -r "$collection" "$copy/ansible_collections/solvik/"
    cd "$copy/ansible_collections/solvik/label_printers"
    git rev-parse --is-inside-work-tree >/dev/null 2>&1 && fail "$PWD is inside a git work tree"
    version=$("${python[@]}" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
    skipped=(ansible-doc changelog import pep8 pylint pslint runtime-metadata validate-modules yamllint)
    skips=()
    for test in "${skipped[@]}"; do skips+=(--skip-test "$test"); done
    echo "skipped (they install requirements with pip): ${skipped[*]}"
    ansible-test sanity --python "$version" "${skips[@]}"
    # In place of the skipped ansible-doc test: each module's page renders
    # with its options, examples and return values.
    for module in label_formats printer_settings; do
      page=$(ANSIBLE_COLLECTIONS_PATH=$copy ansible-doc -t module "solvik.label_printers.$module")
      for part in 'OPTIONS (= is mandatory):' 'EXAMPLES:' 'RETURN VALUES:'; do
        grep -qF "$part" <<<"$page" || fail "ansible-doc $module lacks $part"
      done
    done
    ;;
  build)
    rm -rf "${work:?}"
    mkdir -p "$work"
    ansible-galaxy collection build "$collection" --output-path "$work"
    archive=$work/solvik-label_printers-1.0.0.tar.gz
    [[ -f $archive ]] || fail "no $archive"
    listing=$(tar -tzf "$archive")
    for file in MANIFEST.json FILES.json README.md LICENSE meta/runtime.yml \
      plugins/modules/label_formats.py plugins/modules/printer_settings.py \
      plugins/module_utils/tools.py plugins/doc_fragments/tools.py; do
      grep -qx "$file" <<<"$listing" || fail "the archive lacks $file"
    done
    ! grep -q '^tests/output' <<<"$listing" || fail "the archive holds test output"
    ;;
  *)
    fail "unknown command $command"
    ;;
esac
