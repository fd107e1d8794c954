# SPDX-License-Identifier: MIT
'''Connect, disconnect and Remove Pairing through a paired entry's menu,
with the real bluetoothctl doing the work against the real bluetoothd, over
LE.

After a pairing at the screen (which leaves the LE link up): disconnect,
connect and disconnect again, each seen on both sides in BlueZ and on the
entry, green while connected, black when not. The menu's connect is the
one bluetoothd 5.66 may leave unannounced on hci0 (the link up, Connected
never signalled): the entry must turn green all the same. Then Remove
Pairing: hci0's bluetoothd forgets the device and its entry leaves Paired
Devices. The log stays bounded meanwhile: bluetoothctl prints every GATT
service and characteristic of an LE connection.
'''

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from realstack_world import (DEVICE, AtScreen, Scenario, answer_question, check, is_black, is_green,  # noqa: E402
                             run, wait_for)

# Records of the whole run: start-up, a scan, a pairing, three link
# changes (two GATT listings by the tool) and Remove Pairing. A run like
# this makes about 210 records; it made 420-540 when each line of the tool's
# output was one.
MOST_RECORDS = 300


def main():
    with Scenario('menu', le=True) as w:
        s = AtScreen(w)
        win = s.win

        w.click(win.button('Scan'))
        entry = win.wait_entry(win.available, s.there_addr, 'the other controller under Available Devices')
        w.click(entry, count=2)
        asked = s.remote.wait('RequestConfirmation', 'bluetoothd to ask the other side\'s agent')[0]
        answer_question(w, win, asked['passkey'], 'Yes')
        w.bluez.wait_prop(s.here, DEVICE, 'Paired', True, 'hci0 to have the other controller paired')
        paired = win.wait_entry(win.paired, s.there_addr, 'the other controller under Paired Devices')

        for action, up in (('disconnect', False), ('connect', True), ('disconnect', False)):
            state = 'up' if up else 'down'
            win.menu_choice(paired, action)
            announced = w.wait_link(s.here, up, 'hci0 to see the link %s' % state)
            w.wait_link(s.there, up, 'hci1 to see the link %s' % state)
            print('%s: hci0 %s Connected' % (action, 'announced' if announced else 'did not announce'), flush=True)
            # Deselected, so that the entry shows its own colour.
            win.menu_choice(paired, 'cancel')
            wait_for(lambda: (is_green if up else is_black)(win.entry_colour(paired)),
                     'the entry drawn in %s with the link %s' % ('green' if up else 'black', state))
            w.shot(action)

        win.menu_choice(paired, 'Remove Pairing')
        wait_for(lambda: not w.bluez.has(s.here, DEVICE), 'hci0\'s bluetoothd to forget the other controller')
        wait_for(lambda: not win.list_has(win.paired, s.there_addr), 'the entry to leave Paired Devices')
        w.shot('removed')
        win.quit(codes=[asked['passkey']])
        records = w.records()
        check(len(records) <= MOST_RECORDS, '%d records in one short run' % len(records))


if __name__ == '__main__':
    run(main)
