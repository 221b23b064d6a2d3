# -*- coding: utf-8 -*-
# The printer_settings module's own handling of its settings: what it can
# tell before the tool is asked, and what it gives the tool.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import unittest

from ansible_collections.solvik.label_printers.plugins.modules import printer_settings


class Ended(Exception):
    def __init__(self, result):
        super(Ended, self).__init__(result.get('msg'))
        self.result = result


class FakeModule(object):
    def fail_json(self, **result):
        raise Ended(result)


CURRENT = {'copy': 1, 'collate': 'OFF', 'media': '29x90'}


class OptionValues(unittest.TestCase):
    def test_values_reach_the_tool_as_the_options_take_them(self):
        self.assertEqual(printer_settings.option_values(
            FakeModule(), {'copy': 2, 'collate': 'ON', 'media': 'Shelf Tag'}, CURRENT),
            {'copy': '2', 'collate': 'ON', 'media': 'Shelf Tag'})

    def test_a_setting_the_model_lacks_names_those_it_has(self):
        with self.assertRaises(Ended) as ended:
            printer_settings.option_values(FakeModule(), {'copies': 2}, CURRENT)
        self.assertEqual(ended.exception.result['msg'],
                         'settings.copies: the model has no such setting; it has collate, '
                         'copy, media')

    def test_a_value_yaml_read_as_a_boolean_or_a_structure_is_refused(self):
        for value in (True, False, None, [1], {'a': 1}, 2.5):
            with self.assertRaises(Ended) as ended:
                printer_settings.option_values(FakeModule(), {'collate': value}, CURRENT)
            self.assertIn('settings.collate', ended.exception.result['msg'])


class SettingsText(unittest.TestCase):
    def test_one_line_per_setting_in_the_tools_order(self):
        self.assertEqual(printer_settings.settings_text(CURRENT),
                         'copy: 1\ncollate: OFF\nmedia: 29x90\n')


if __name__ == '__main__':
    unittest.main()
