# SPDX-License-Identifier: MIT
'''A pairing started at the screen, over LE Secure Connections, against
the real bluetoothd on both sides.

A scan lists the other controller by its name; a double-tap pairs it; the
question shows the very six digits bluetoothd gave the other side's agent
(numeric comparison: a real random number on both sides). Yes on both
sides: BlueZ has it paired on both, and it is listed under Paired Devices.
No at the screen: paired on neither side, and the status line says the user
declined (bluetoothd 5.66 ends Pair with AuthenticationFailed or
AuthenticationCanceled then, never AuthenticationRejected). No code is
logged either way.
'''

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from realstack_world import (DEVICE, AtScreen, Scenario, run_cases, answer_question, check, notice_shown,  # noqa: E402
                             stays, wait_for)

CASES = [
    # tag, the screen's answer
    ('yes', 'Yes'),
    ('no', 'No'),
]


def pair(tag, answer):
    with Scenario('pairing-' + tag, le=True) as w:
        s = AtScreen(w)
        win, remote, there_addr, here, there = s.win, s.remote, s.there_addr, s.here, s.there

        w.click(win.button('Scan'))
        entry = win.wait_entry(win.available, there_addr, 'the other controller under Available Devices')
        # Over LE the first name may be the advertisement's shortened one.
        wait_for(lambda: 'kbars-remo' in (win.w.list_item(win.available, there_addr).get_name() or ''),
                 'the entry to show the other controller\'s name')
        w.shot(tag + '-found')

        w.click(entry, count=2)
        asked = remote.wait('RequestConfirmation', 'bluetoothd to ask the other side\'s agent')[0]
        text = answer_question(w, win, asked['passkey'], answer)
        check(asked['passkey'] in text, 'question %r, the other side was given %s' % (text, asked['passkey']))

        if answer == 'Yes':
            w.shot(tag + '-answered')
            w.bluez.wait_prop(here, DEVICE, 'Paired', True, 'hci0 to have the other controller paired')
            w.bluez.wait_prop(there, DEVICE, 'Paired', True, 'hci1 to have the program\'s adapter paired')
            win.wait_entry(win.paired, there_addr, 'the other controller under Paired Devices')
            w.shot(tag + '-paired')
        else:
            # Looked at first: the notice stays only a few seconds, and a
            # screenshot under TCG takes some of them.
            wait_for(lambda: notice_shown(win, 'You declined the pairing with '), 'the notice that the user declined')
            check(not notice_shown(win, 'Check that it is switched on'), 'a refusal reported as a fault')
            w.shot(tag + '-answered')
            stays(lambda: not w.bluez.prop(here, DEVICE, 'Paired') and not w.bluez.prop(there, DEVICE, 'Paired'),
                  'paired on neither side after No', window=5)
            check(not win.list_has(win.paired, there_addr), 'listed under Paired Devices after No')
            w.shot(tag + '-declined')
        win.quit(codes=[asked['passkey']])


if __name__ == '__main__':
    run_cases(CASES, pair)
