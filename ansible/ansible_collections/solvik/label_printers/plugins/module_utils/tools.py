# -*- coding: utf-8 -*-
# What the modules share: finding a model's tool and running it. Every rule
# about formats, settings and queues stays in the tools; the modules only
# read the tools' JSON output and pass their messages on.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os


def tool_path(module, program, model):
    """The path of <program>_<model>: in bindir when it is given, else on PATH."""
    name = '%s_%s' % (program, model)
    if os.sep in model or not model:
        module.fail_json(msg='model %r is not a model name (such as vx810)' % model)
    bindir = module.params.get('bindir')
    if bindir:
        path = os.path.join(bindir, name)
        if not (os.path.isfile(path) and os.access(path, os.X_OK)):
            module.fail_json(msg='%s: no such program' % path)
        return path
    return module.get_bin_path(name, required=True)


def run_tool(module, argv, changed=False):
    """Runs argv and returns its standard output; a failure ends the task
    with the tool's own message (standard error, else standard output).
    `changed` says whether the task changed anything by then: a bool, or a
    function asked only after a failure, which finds it out."""
    rc, out, err = module.run_command(argv)
    if rc != 0:
        message = err.strip() or out.strip() or '%s exited with status %d' % (argv[0], rc)
        module.fail_json(msg=message, rc=rc, stdout=out, stderr=err, cmd=argv,
                         changed=changed() if callable(changed) else changed)
    return out


def json_lines(module, argv, out):
    """The JSON objects of out, one a line."""
    objects = []
    for line in out.splitlines():
        if not line.strip():
            continue
        try:
            objects.append(json.loads(line))
        except ValueError:
            module.fail_json(msg='%s printed a line that is not JSON: %s' % (argv[0], line),
                             stdout=out, cmd=argv)
    return objects
