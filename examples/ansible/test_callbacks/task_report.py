# -*- coding: utf-8 -*-
# The stdout callback of fleet_test.py: each task's result on each host, as
# one JSON document printed when the playbook ends.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
name: task_report
type: stdout
short_description: Every task's result as one JSON document, for the example's test
description:
  - 'Prints {"tasks": {<task name>: {<host>: <result>}}} when the playbook ends.'
'''

import json

from ansible.plugins.callback import CallbackBase


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = 'stdout'
    CALLBACK_NAME = 'task_report'

    def __init__(self):
        super(CallbackModule, self).__init__()
        self.tasks = {}

    def _record(self, result, **_):
        host = result._host.get_name()
        self.tasks.setdefault(result._task.get_name(), {})[host] = result._result

    v2_runner_on_ok = _record
    v2_runner_on_failed = _record
    v2_runner_on_skipped = _record
    v2_runner_on_unreachable = _record

    def v2_playbook_on_stats(self, stats):
        self._display.display(json.dumps({'tasks': self.tasks}, default=str))
