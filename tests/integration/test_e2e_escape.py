# SPDX-License-Identifier: MIT
'''The Escape key ends the program as Quit does.

Escape rejects the dialog and hides it; with its only window gone the event
loop ends, so the program never runs on without a window. The process ends
with status 0 and takes its bluetoothctl with it.
'''

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestrune_harness import Scenario, Window, check, run, wait_for  # noqa: E402


def main():
    with Scenario('escape') as w:
        w.start_program()
        win = Window(w)
        tool = wait_for(w.tool_child, 'bluetoothctl as the program\'s child')
        # A real click gives the window the keyboard focus.
        w.click(win.paired)
        w.xdotool('key', 'Escape')
        status = w.wait_exit()
        check(status == 0, 'Escape ended the program with status %r' % status)
        wait_for(lambda: w.process_gone(tool), 'bluetoothctl %d to end with the program' % tool)
        w.check_quiet()


if __name__ == '__main__':
    run(main)
