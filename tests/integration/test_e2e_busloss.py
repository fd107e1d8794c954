# SPDX-License-Identifier: MIT
'''The system bus going away ends the program, so that its unit starts it
afresh on the new bus: QtDBus never reconnects, and a window left up would
talk to nobody (no agent, bluetoothctl waiting for a bluetoothd it cannot
find) while saying nothing.

For each row: the program is up and settled (its agent registered) and
stays up until the bus goes; then it ends by itself with status 1, says why
in exactly one critical record and one line on stderr, and bluetoothctl
ends with it. One row has a device menu open, whose event loop of its own
must not keep the program alive.
'''

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestrune_harness import Scenario, Window, check, descendants, run, stays, wait_for  # noqa: E402

HEADSET = '00:1A:7D:DA:71:13'
LOST = 'The system bus connection was lost: ending, so that a fresh start finds the new bus'

# (what, with a device menu open). Only one world per process may be read
# through AT-SPI, so only one row opens a menu.
ROWS = [
    ('idle window', False),
    ('device menu open', True),
]


def bus_lost(what, menu):
    with Scenario('busloss') as w:
        w.add_paired(HEADSET, 'Headset')
        w.start_program()
        tool = wait_for(w.tool_child, 'bluetoothctl as the program\'s child')
        wait_for(lambda: str(w.mock('GetDefaultAgent')) == '/org/kestrune/agent', 'the program\'s agent')
        if menu:
            win = Window(w)
            entry = win.wait_entry(win.paired, HEADSET, 'the headset under Paired Devices')
            win.open_menu(entry)
        # The control: a settled program does not end on its own.
        stays(lambda: w.proc.poll() is None, '%s: the program to keep running' % what)
        children = descendants(w.proc.pid)
        check(tool in children, '%s: bluetoothctl is not among the children %r' % (what, children))

        w.stop_system_bus()
        status = w.wait_exit()
        check(status == 1, '%s: the program ended with status %r' % (what, status))
        for pid in children:
            wait_for(lambda: w.process_gone(pid), '%s: child %d to end with the program' % (what, pid))

        lost = [r for r in w.syslog.records() if LOST in r.text]
        check(len(lost) == 1 and lost[0].severity == 2 and lost[0].text == '(critical): ' + LOST,
              '%s: records of the lost bus %r' % (what, lost))
        out, err = w.program_output()
        check(err.decode(errors='replace').count(LOST) == 1, '%s: stderr %r' % (what, err[:2000]))


def main():
    for what, menu in ROWS:
        bus_lost(what, menu)


if __name__ == '__main__':
    run(main)
