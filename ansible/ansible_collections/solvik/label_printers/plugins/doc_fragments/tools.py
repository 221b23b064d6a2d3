# -*- coding: utf-8 -*-
# The option every module of the collection has: where the per-model
# programs are.

from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):
    DOCUMENTATION = r'''
options:
  bindir:
    description:
      - The directory of the per-model programs; by default they are looked
        for on C(PATH).
    type: path
'''
