#!/usr/bin/python3
# SPDX-License-Identifier: MIT
'''Runs blueman-manager in this interpreter with every Gtk list and tree model
watched: when a model is made and each time its row count changes,
"<monotonic seconds> <rows of the largest model>" is appended to the file
named by KESTRUNE_ROWS_FILE. The device list is the model that grows to N;
the counter in bench/blueman.py reads the file. Nothing of blueman is
changed. KESTRUNE_ROWS_TRACE=S dumps the manager's Python stacks to its
stderr every S seconds (how its first-start question was found).'''

import os
import runpy
import sys
import time

# This directory holds bench/blueman.py, which would hide blueman's package.
sys.path = [p for p in sys.path if os.path.abspath(p or '.') != os.path.dirname(os.path.abspath(__file__))]

import gi
gi.require_version('Gtk', '3.0')
from gi.repository import Gtk  # noqa: E402

_out = open(os.environ['KESTRUNE_ROWS_FILE'], 'a', buffering=1)
_sizes = {}


def _changed(model, *_args):
    _sizes[id(model)] = model.iter_n_children(None)
    _out.write('%.6f %d\n' % (time.monotonic(), max(_sizes.values())))


def _watch(cls):
    original = cls.__init__

    def init(self, *args, **kwargs):
        original(self, *args, **kwargs)
        _changed(self)
        self.connect('row-inserted', _changed)
        self.connect('row-deleted', _changed)
    cls.__init__ = init


_watch(Gtk.ListStore)
_watch(Gtk.TreeStore)
if os.environ.get('KESTRUNE_ROWS_TRACE'):
    import faulthandler
    faulthandler.dump_traceback_later(int(os.environ['KESTRUNE_ROWS_TRACE']), repeat=True)
sys.argv = ['blueman-manager'] + sys.argv[1:]
runpy.run_path('/usr/bin/blueman-manager', run_name='__main__')
