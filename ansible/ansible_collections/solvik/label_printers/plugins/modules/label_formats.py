#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: label_formats
short_description: Give a label printer model exactly the custom label formats of a list, in every queue
version_added: "1.0.0"
description:
  - Makes the custom label formats of one label printer model those of a list
    or of a label format file, with the model's tool C(svpapertoollpr_<model>
    --import), and brings each named queue in step with them, so that its CUPS
    PPD offers every format (LPRng queues have nothing to bring in step).
  - Every named queue is checked on every run, also when the model's data
    files already hold the formats, so that a queue made anew gets them.
  - The tool decides what is valid; a format or queue it refuses fails the
    task with its message, and nothing is changed.
options:
  model:
    description:
      - The printer model, as in the tool's name C(svpapertoollpr_<model>),
        such as C(vx810).
    type: str
    required: true
  queues:
    description:
      - The printer names that the tool is given with C(-P), at least one.
        The model's files are changed once; every queue ends in step with
        them.
    type: list
    elements: str
    required: true
  formats:
    description:
      - The formats the model must hold.
      - Exactly one of I(formats) and I(src) is given.
    type: list
    elements: dict
    suboptions:
      name:
        description:
          - The format's name, 1 to 32 bytes, without tabs or line ends.
        type: str
        required: true
      width:
        description: The label's width in mm.
        type: int
        required: true
      length:
        description: The label's length in mm.
        type: int
        required: true
      id:
        description:
          - The format's ID, as C(--export) writes it, to keep the ID a
            format has on another server; the tool makes a new one where this
            one does not fit.
        type: str
  src:
    description:
      - A label format file on the managed host, as C(svpapertoollpr_<model>
        -P <queue> --export) writes it.
    type: path
  prune:
    description:
      - Also delete the model's formats that the list or file does not hold.
    type: bool
    default: false
extends_documentation_fragment:
  - solvik.label_printers.tools
attributes:
  check_mode:
    support: full
    description: A dry run of the tool (C(--dry-run)), which also asks each queue.
  diff_mode:
    support: full
    description: The model's formats before and after, and each queue that is out of step.
notes:
  - The scheduler that the companion asks is the one libcups finds, as for
    the tool run by hand; set C(CUPS_SERVER) with the task's I(environment)
    to choose another.
author:
  - Solvik label printer tools
'''

EXAMPLES = r'''
- name: Two formats for the vx810 printers, in both of their CUPS queues
  solvik.label_printers.label_formats:
    model: vx810
    queues: [Shipping, Returns]
    formats:
      - {name: Shelf Tag, width: 62, length: 29}
      - {name: Box, width: 29, length: 90}

- name: Exactly the formats of a file copied to the server before
  solvik.label_printers.label_formats:
    model: vx410
    queues: [lp0]
    src: /var/lib/label-formats/vx410.tsv
    prune: true
'''

RETURN = r'''
formats:
  description:
    - The model's formats after the run, sorted by name (in check mode, as
      they would be; a new format's ID there is the dry run's, and the run
      itself makes its own).
  returned: success
  type: list
  elements: dict
  sample: [{name: Shelf Tag, width: 62, length: 29, id: SvL_62X1_____093E01D7E240}]
changes:
  description: Each format added, replaced or deleted, as the tool printed it.
  returned: success
  type: list
  elements: dict
  sample: [{action: add, name: Shelf Tag, width: 62, length: 29, id: SvL_62X1_____093E01D7E240}]
files:
  description: How many formats were added, replaced, deleted and left unchanged.
  returned: success
  type: dict
  sample: {added: 1, replaced: 0, deleted: 0, unchanged: 4}
queues:
  description:
    - One entry per queue; I(cups) holds the sizes its PPD needed added and
      removed, and those it kept, or is null where the queue is no CUPS queue
      with a PPD.
  returned: success
  type: list
  elements: dict
  sample: [{queue: Shipping, cups: {added: 1, removed: 0, kept: 4}}]
'''

import os

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.common.text.converters import to_bytes
from ansible_collections.solvik.label_printers.plugins.module_utils.tools import (
    json_lines, run_tool, tool_path)

FILE_FIELDS = ('name', 'width', 'length', 'id')


def label_file_text(module, formats):
    """The label format file of formats: name<TAB>width<TAB>length[<TAB>id]."""
    lines = []
    for index, entry in enumerate(formats):
        for field in ('name', 'id'):
            value = entry.get(field)
            if value is not None and any(c in value for c in '\t\r\n'):
                module.fail_json(msg='formats[%d].%s: %r holds a tab or a line end, which a '
                                     'label format file cannot carry' % (index, field, value))
        fields = [entry['name'], str(entry['width']), str(entry['length'])]
        if entry.get('id'):
            fields.append(entry['id'])
        lines.append('\t'.join(fields) + '\n')
    return ''.join(lines)


def read_export(text):
    """The formats of an --export listing."""
    formats = []
    for line in text.splitlines():
        fields = line.split('\t')
        if len(fields) != 4:
            continue
        formats.append({'name': fields[0], 'width': int(fields[1]), 'length': int(fields[2]),
                        'id': fields[3]})
    return formats


def export_text(formats):
    return ''.join('%s\t%d\t%d\t%s\n' % (f['name'], f['width'], f['length'], f['id'])
                   for f in formats)


def by_name(formats):
    """The formats sorted by name: the tool decides where a format goes in its
    files, so lists are compared, shown and returned in one order of their
    own, the same in check mode and in a run."""
    return sorted(formats, key=lambda f: (f['name'], f['id']))


def planned_formats(before, changes):
    """The formats after the changes of a dry run, by name."""
    after = dict((f['name'], dict(f)) for f in before)
    for change in changes:
        if change['action'] == 'delete':
            after.pop(change['name'], None)
        else:
            after[change['name']] = dict((k, change[k]) for k in FILE_FIELDS)
    return by_name(after.values())


def main():
    module = AnsibleModule(
        argument_spec=dict(
            model=dict(type='str', required=True),
            queues=dict(type='list', elements='str', required=True),
            formats=dict(type='list', elements='dict', options=dict(
                name=dict(type='str', required=True),
                width=dict(type='int', required=True),
                length=dict(type='int', required=True),
                id=dict(type='str'),
            )),
            src=dict(type='path'),
            prune=dict(type='bool', default=False),
            bindir=dict(type='path'),
        ),
        mutually_exclusive=[('formats', 'src')],
        required_one_of=[('formats', 'src')],
        supports_check_mode=True,
    )
    params = module.params
    queues = params['queues']
    if not queues:
        module.fail_json(msg='queues must name at least one queue')
    tool = tool_path(module, 'svpapertoollpr', params['model'])

    source = params['src']
    if params['formats'] is not None:
        source = os.path.join(module.tmpdir, 'label-formats.tsv')
        with open(source, 'wb') as out:
            out.write(to_bytes(label_file_text(module, params['formats']),
                               errors='surrogate_or_strict'))

    exported = [tool, '-P', queues[0], '--export']
    before_text = run_tool(module, exported)
    before = by_name(read_export(before_text))

    changed = False
    changes = None
    files = None
    queue_results = []
    for queue in queues:
        argv = [tool, '-P', queue, '--import', source, '--json']
        if params['prune']:
            argv.append('--prune')
        if module.check_mode:
            argv.append('--dry-run')
        lines = json_lines(module, argv, run_tool(module, argv, changed=changed))
        summary = [line for line in lines if line.get('type') == 'summary']
        if len(summary) != 1:
            module.fail_json(msg='%s printed no summary' % tool, cmd=argv, changed=changed)
        cups = None
        for line in lines:
            if line.get('type') == 'cups_queue':
                cups = dict((k, line[k]) for k in ('added', 'removed', 'kept'))
        # The files change with the first import; a dry run of each queue
        # plans the same file changes, which count once.
        if files is None:
            changes = [dict((k, v) for k, v in line.items() if k != 'type')
                       for line in lines if line.get('type') == 'change']
            files = dict((k, summary[0][k]) for k in ('added', 'replaced', 'deleted', 'unchanged'))
            changed = changed or files['added'] + files['replaced'] + files['deleted'] > 0
        if cups is not None and cups['added'] + cups['removed'] > 0:
            changed = True
        queue_results.append({'queue': queue, 'cups': cups})

    if module.check_mode:
        after = planned_formats(before, changes)
    else:
        after = by_name(read_export(run_tool(module, exported, changed=changed)))

    result = dict(changed=changed, formats=after, changes=changes, files=files,
                  queues=queue_results)
    if module._diff:
        diffs = [{'before_header': '%s label formats' % params['model'],
                  'after_header': '%s label formats' % params['model'],
                  'before': export_text(before), 'after': export_text(after)}]
        for entry in queue_results:
            cups = entry['cups']
            if cups is None or cups['added'] + cups['removed'] == 0:
                continue
            diffs.append({'before_header': 'queue %s' % entry['queue'],
                          'after_header': 'queue %s' % entry['queue'],
                          'before': 'lacks %d of the formats, holds %d sizes of the model that '
                                    'it should not\n' % (cups['added'], cups['removed']),
                          'after': 'in step: holds every format\n'})
        result['diff'] = diffs
    module.exit_json(**result)


if __name__ == '__main__':
    main()
