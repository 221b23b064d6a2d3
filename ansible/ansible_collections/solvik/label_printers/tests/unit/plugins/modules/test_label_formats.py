# -*- coding: utf-8 -*-
# The label_formats module's own handling of its arguments and of the tool's
# output: what reaches the tool, and what the tool cannot be asked about.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import unittest

from ansible.module_utils import basic
from ansible.module_utils.common.text.converters import to_bytes
from ansible_collections.solvik.label_printers.plugins.modules import label_formats


class Ended(Exception):
    def __init__(self, failed, result):
        super(Ended, self).__init__(result.get('msg'))
        self.failed = failed
        self.result = result


def exit_json(_module, **result):
    raise Ended(False, result)


def fail_json(_module, **result):
    raise Ended(True, result)


class ModuleRun(unittest.TestCase):
    def setUp(self):
        self.saved = (basic.AnsibleModule.exit_json, basic.AnsibleModule.fail_json,
                      basic._ANSIBLE_ARGS)
        basic.AnsibleModule.exit_json = exit_json
        basic.AnsibleModule.fail_json = fail_json

    def tearDown(self):
        (basic.AnsibleModule.exit_json, basic.AnsibleModule.fail_json,
         basic._ANSIBLE_ARGS) = self.saved

    def run_module(self, main, args):
        basic._ANSIBLE_ARGS = to_bytes(json.dumps({'ANSIBLE_MODULE_ARGS': args}))
        with self.assertRaises(Ended) as ended:
            main()
        return ended.exception


class FakeModule(object):
    def fail_json(self, **result):
        raise Ended(True, result)


class LabelFileText(unittest.TestCase):
    def test_a_format_becomes_one_line_with_its_id_where_given(self):
        text = label_formats.label_file_text(FakeModule(), [
            {'name': 'Shelf Tag', 'width': 62, 'length': 29, 'id': None},
            {'name': 'Box', 'width': 29, 'length': 90, 'id': 'SvL_29X1_____031D05A7E240'},
        ])
        self.assertEqual(text, 'Shelf Tag\t62\t29\nBox\t29\t90\tSvL_29X1_____031D05A7E240\n')

    def test_a_tab_or_line_end_is_refused_as_it_would_split_the_line(self):
        for field, value in (('name', 'a\tb'), ('name', 'a\nb'), ('name', 'a\rb'),
                             ('id', 'SvL\t1')):
            entry = {'name': 'Box', 'width': 29, 'length': 90, 'id': None}
            entry[field] = value
            with self.assertRaises(Ended) as ended:
                label_formats.label_file_text(FakeModule(), [entry])
            self.assertIn('formats[0].%s' % field, ended.exception.result['msg'])


class PlannedFormats(unittest.TestCase):
    def test_a_dry_runs_changes_give_the_formats_after_it_by_name(self):
        before = [{'name': 'Tag', 'width': 62, 'length': 29, 'id': 'C'},
                  {'name': 'Box', 'width': 29, 'length': 90, 'id': 'A'},
                  {'name': 'Old', 'width': 62, 'length': 29, 'id': 'B'}]
        changes = [
            {'action': 'replace', 'name': 'Box', 'width': 29, 'length': 100, 'id': 'D',
             'old_id': 'A'},
            {'action': 'add', 'name': 'New', 'width': 12, 'length': 40, 'id': 'E'},
            {'action': 'delete', 'name': 'Old', 'width': 62, 'length': 29, 'id': 'B'},
        ]
        self.assertEqual(label_formats.planned_formats(before, changes), [
            {'name': 'Box', 'width': 29, 'length': 100, 'id': 'D'},
            {'name': 'New', 'width': 12, 'length': 40, 'id': 'E'},
            {'name': 'Tag', 'width': 62, 'length': 29, 'id': 'C'},
        ])
        self.assertEqual(before[1]['id'], 'A')

    def test_an_export_reads_back_as_it_was_written(self):
        formats = [{'name': 'Shelf Tag', 'width': 62, 'length': 29, 'id': 'SvL_X'}]
        self.assertEqual(label_formats.read_export(label_formats.export_text(formats)), formats)


class Arguments(ModuleRun):
    def test_formats_and_src_exclude_each_other_and_one_is_needed(self):
        base = {'model': 'vx810', 'queues': ['lp0'], 'bindir': '/nonexistent'}
        both = dict(base, src='/tmp/labels.tsv', formats=[{'name': 'A', 'width': 29, 'length': 90}])
        ended = self.run_module(label_formats.main, both)
        self.assertTrue(ended.failed)
        self.assertIn('mutually exclusive', ended.result['msg'])
        ended = self.run_module(label_formats.main, base)
        self.assertTrue(ended.failed)
        self.assertIn('one of the following is required', ended.result['msg'])

    def test_no_queue_is_refused_before_any_tool_runs(self):
        ended = self.run_module(label_formats.main, {'model': 'vx810', 'queues': [],
                                                     'src': '/tmp/labels.tsv',
                                                     'bindir': '/nonexistent'})
        self.assertTrue(ended.failed)
        self.assertEqual(ended.result['msg'], 'queues must name at least one queue')

    def test_a_model_that_is_a_path_is_refused(self):
        ended = self.run_module(label_formats.main, {'model': '../vx810', 'queues': ['lp0'],
                                                     'src': '/tmp/labels.tsv'})
        self.assertTrue(ended.failed)
        self.assertIn('is not a model name', ended.result['msg'])

    def test_a_missing_tool_names_its_path(self):
        ended = self.run_module(label_formats.main, {'model': 'vx810', 'queues': ['lp0'],
                                                     'src': '/tmp/labels.tsv',
                                                     'bindir': '/nonexistent'})
        self.assertTrue(ended.failed)
        self.assertEqual(ended.result['msg'], '/nonexistent/svpapertoollpr_vx810: no such program')


if __name__ == '__main__':
    unittest.main()
