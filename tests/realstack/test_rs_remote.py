# SPDX-License-Identifier: MIT
'''A pairing the other device starts, over BR/EDR against the real
bluetoothd.

Discoverable at the screen makes hci0 visible to the other controller's
inquiry; the other side then pairs. Asked through the program's agent (it
is bluetoothd's default), the question shows the number the other side was
given; after Yes BlueZ has it paired on both sides and it is listed under
Paired Devices. Paired with the other program's agent answering for this
side too (it took the default), the program still lists it under Paired
Devices, saying it was paired by another program.
'''

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from realstack_world import (ADAPTER, DEVICE, RemoteAgent, Scenario, Window, run_cases, answer_question, check,  # noqa: E402
                             notice_shown, wait_for)

CASES = [
    # tag, whether the other program's agent also answers for this side
    ('through-screen', False),
    ('by-another-program', True),
]


def remote_pairs(tag, remote_default):
    with Scenario('remote-' + tag) as w:
        w.start_program()
        win = Window(w)
        w.wait_program_agent()
        remote = RemoteAgent(w, answer='yes', default=remote_default)
        here_addr, there_addr = w.address('hci0'), w.address('hci1')
        here = w.bluez.device('hci0', there_addr)
        there = w.bluez.device('hci1', here_addr)

        w.click(win.checkbox('Discoverable'))
        w.bluez.wait_prop('/org/bluez/hci0', ADAPTER, 'Discoverable', True, 'hci0 to be discoverable', settle=0)
        remote.tell('discover on')
        wait_for(lambda: w.bluez.has(there, DEVICE), 'the other controller to find hci0 by inquiry')
        remote.tell('discover off')
        remote.tell('pair ' + here_addr)

        if not remote_default:
            asked = remote.wait('RequestConfirmation', 'bluetoothd to ask the other side\'s agent')[0]
            answer_question(w, win, asked['passkey'], 'Yes')
            w.shot(tag + '-answered')
        outcome = remote.wait('paired', 'the other side\'s Pair to end')[0]
        check(outcome['error'] is None, 'the other side\'s Pair ended in %s' % outcome['error'])
        w.bluez.wait_prop(here, DEVICE, 'Paired', True, 'hci0 to have the other controller paired')
        if remote_default:
            wait_for(lambda: notice_shown(win, 'was paired by another program, not through this screen.'),
                     'the notice that another program paired it')
        w.bluez.wait_prop(there, DEVICE, 'Paired', True, 'hci1 to have the program\'s adapter paired')
        win.wait_entry(win.paired, there_addr, 'the other controller under Paired Devices')
        w.shot(tag + '-paired')
        win.quit()


if __name__ == '__main__':
    run_cases(CASES, remote_pairs)
