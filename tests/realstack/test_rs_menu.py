# SPDX-License-Identifier: MIT
'''Connect, disconnect and Remove Pairing through a paired entry's menu,
with the real bluetoothctl doing the work against the real bluetoothd, over
LE.

After a pairing at the screen (which leaves the LE link up): disconnect,
connect and disconnect again, each seen on both sides in BlueZ's Connected
and on the entry; then Remove Pairing: BlueZ forgets the device and its
entry leaves Paired Devices. The log stays bounded meanwhile: bluetoothctl
prints every GATT service and characteristic of an LE connection.
'''

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from realstack_world import DEVICE, RemoteAgent, Scenario, Window, answer_question, check, run, wait_for  # noqa: E402

# Records of the whole run: start-up, a scan, a pairing and three link
# changes. A run like this made 420-540 records when each line of the
# tool's output was one.
MOST_RECORDS = 250


def main():
    with Scenario('menu', le=True) as w:
        w.start_program()
        win = Window(w)
        w.wait_program_agent()
        remote = RemoteAgent(w, answer='yes', default=True, advertise=True)
        here_addr, there_addr = w.address('hci0'), w.address('hci1')
        here = w.bluez.device('hci0', there_addr)
        there = w.bluez.device('hci1', here_addr)

        w.click(win.button('Scan'))
        entry = win.wait_entry(win.available, there_addr, 'the other controller under Available Devices')
        w.click(entry, count=2)
        asked = remote.wait('RequestConfirmation', 'bluetoothd to ask the other side\'s agent')[0]
        answer_question(w, win, asked['passkey'], 'Yes')
        w.bluez.wait_prop(here, DEVICE, 'Paired', True, 'hci0 to have the other controller paired')
        paired = win.wait_entry(win.paired, there_addr, 'the other controller under Paired Devices')

        for action, up in (('disconnect', False), ('connect', True), ('disconnect', False)):
            win.menu_choice(paired, action)
            w.bluez.wait_prop(here, DEVICE, 'Connected', up, 'hci0 to see the link %s' % ('up' if up else 'down'))
            w.bluez.wait_prop(there, DEVICE, 'Connected', up, 'hci1 to see the link %s' % ('up' if up else 'down'))
            w.shot(action)

        win.menu_choice(paired, 'Remove Pairing')
        wait_for(lambda: not w.bluez.prop(here, DEVICE, 'Paired'), 'BlueZ to forget the pairing')
        wait_for(lambda: not win.list_has(win.paired, there_addr), 'the entry to leave Paired Devices')
        w.shot('removed')
        win.quit(codes=[asked['passkey']])
        records = w.records()
        check(len(records) <= MOST_RECORDS, '%d records in one short run' % len(records))


if __name__ == '__main__':
    run(main)
