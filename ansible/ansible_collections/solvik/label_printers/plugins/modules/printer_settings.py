#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: printer_settings
short_description: Set a label printer model's printer settings in its rc file
version_added: "1.0.0"
description:
  - Sets the printer settings of one label printer model (copies, media
    size, halftone and the rest) with the model's tool C(svconflpr_<model>),
    which checks each value against the model's function file and stores
    them in the model's rc file.
  - Only settings whose current value differs are given to the tool; when
    none differs, the rc file is not touched.
  - A value the tool refuses fails the task with its message, and the rc file
    stays as it was.
options:
  model:
    description:
      - The printer model, as in the tool's name C(svconflpr_<model>), such as
        C(vx810).
    type: str
    required: true
  printer:
    description: The printer name that the tool is given with C(-P).
    type: str
    required: true
  settings:
    description:
      - The settings, named as the tool's options without their dash (C(copy),
        C(media), C(half), ...), with the values those options take.
      - Quote values such as C("ON") and C("OFF"), which YAML would otherwise
        read as booleans.
      - C(svconflpr_<model> -P <printer> --json) lists the settings and their
        current values.
    type: dict
    required: true
  rcfile:
    description: Another rc file to read and rewrite in place of the model's own.
    type: path
extends_documentation_fragment:
  - solvik.label_printers.tools
attributes:
  check_mode:
    support: full
    description: The tool checks the change (C(--dry-run)) and writes nothing.
  diff_mode:
    support: full
    description: The settings before and after.
author:
  - Solvik label printer tools
'''

EXAMPLES = r'''
- name: Two copies of each label on the Shelf Tag format
  solvik.label_printers.printer_settings:
    model: vx810
    printer: Shipping
    settings:
      copy: 2
      media: Shelf Tag
      half: DITHER
'''

RETURN = r'''
settings:
  description: Every setting of the model after the run (in check mode, as it would be).
  returned: success
  type: dict
  sample: {copy: 2, collate: "OFF", media: Shelf Tag}
'''

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.six import integer_types, string_types
from ansible_collections.solvik.label_printers.plugins.module_utils.tools import (
    json_lines, run_tool, tool_path)


def option_values(module, settings, current):
    """The settings as the tool's option values, each checked only for what
    the tool could not tell: a name it lacks, a value YAML turned into
    something else."""
    values = {}
    for key, value in settings.items():
        if key not in current:
            module.fail_json(msg='settings.%s: the model has no such setting; it has %s'
                                 % (key, ', '.join(sorted(current))))
        if isinstance(value, bool) or not isinstance(value, string_types + integer_types):
            module.fail_json(msg='settings.%s: %r is no value of an option; quote values such as '
                                 '"ON" and "OFF"' % (key, value))
        values[key] = str(value)
    return values


def settings_text(settings):
    return ''.join('%s: %s\n' % (key, value) for key, value in settings.items())


def read_settings(module, argv, out):
    objects = json_lines(module, argv, out)
    if len(objects) != 1 or not isinstance(objects[0].get('settings'), dict):
        module.fail_json(msg='%s printed no settings' % argv[0], stdout=out, cmd=argv)
    return objects[0]['settings']


def main():
    module = AnsibleModule(
        argument_spec=dict(
            model=dict(type='str', required=True),
            printer=dict(type='str', required=True),
            settings=dict(type='dict', required=True),
            rcfile=dict(type='path'),
            bindir=dict(type='path'),
        ),
        supports_check_mode=True,
    )
    params = module.params
    tool = tool_path(module, 'svconflpr', params['model'])
    base = [tool, '-P', params['printer']]
    if params['rcfile']:
        base += ['-rcfile', params['rcfile']]

    shown = base + ['--json']
    before = read_settings(module, shown, run_tool(module, shown))
    wanted = option_values(module, params['settings'], before)
    pairs = []
    for key, value in wanted.items():
        if str(before[key]) != value:
            pairs += ['-' + key, value]

    after = before
    if pairs:
        argv = base + pairs + ['--json']
        if module.check_mode:
            argv.append('--dry-run')
        # A refusal changes nothing; a failure after the tool stored the
        # change (of its output, say) must not pass for that: the settings
        # are read again to tell.
        def stored():
            rc, out, _ = module.run_command(shown)
            return rc == 0 and read_settings(module, shown, out) != before

        after = read_settings(module, argv, run_tool(
            module, argv, changed=False if module.check_mode else stored))

    result = dict(changed=after != before, settings=after)
    if module._diff:
        result['diff'] = {'before_header': '%s settings' % params['model'],
                          'after_header': '%s settings' % params['model'],
                          'before': settings_text(before), 'after': settings_text(after)}
    module.exit_json(**result)


if __name__ == '__main__':
    main()
