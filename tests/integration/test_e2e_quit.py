# SPDX-License-Identifier: MIT
'''Quit in the middle of things: a scan running, a connected headset listed.

The process ends with status 0 and leaves none of its children behind.
'''

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestrune_harness import Scenario, Window, check, descendants, run, wait_for  # noqa: E402

HEADSET = '00:1A:7D:DA:71:13'


def main():
    with Scenario('quit') as w:
        w.add_paired(HEADSET, 'Headset')
        w.start_program()
        win = Window(w)
        tool = wait_for(w.tool_child, 'bluetoothctl as the program\'s child')
        w.click(win.button('Scan'))
        win.wait_entry(win.paired, HEADSET, 'the headset under Paired Devices')
        # The headset is listed from the start; the scan starts on the
        # discovery agent's own thread a moment after the click.
        wait_for(lambda: bool(w.adapter_prop('Discovering')), 'a scan to run')
        children = descendants(w.proc.pid)
        check(tool in children, 'bluetoothctl %d is not among the children %r' % (tool, children))

        w.click(win.button('Quit'))
        status = w.wait_exit()
        check(status == 0, 'Quit ended the program with status %r' % status)
        for pid in children:
            wait_for(lambda: w.process_gone(pid), 'child %d to end with the program' % pid)
        w.check_no_code_logged(['314159'])
        w.check_quiet()


if __name__ == '__main__':
    run(main)
