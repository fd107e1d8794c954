# SPDX-License-Identifier: MIT
'''The adapter's switches at the screen, as the other controller sees them.

Discoverable: the other controller's discovery finds hci0 under the
program's adapter name, on a dual-mode pair (inquiry) and on an LE-only one
(where only an LE advertisement makes it visible: setting Discoverable
alone does nothing there; the advertised name is shortened to fit).
Powering off while discoverable leaves bluetoothd running (5.66 aborts
when a powered-off adapter's advertisement is refreshed). Bluetooth Powered On off: hci0 is off in BlueZ
and the box shows it; on again: on.
'''

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from realstack_world import ADAPTER, DEVICE, RemoteAgent, Scenario, Window, run_cases, wait_for  # noqa: E402

CASES = [
    # tag, LE-only controllers
    ('dual', False),
    ('le-only', True),
]


def switches(tag, le):
    with Scenario('switches-' + tag, le=le) as w:
        w.start_program()
        win = Window(w)
        remote = RemoteAgent(w, answer='yes', default=False)
        here_addr = w.address('hci0')
        seen = w.bluez.device('hci1', here_addr)
        hci0 = '/org/bluez/hci0'

        discoverable = win.checkbox('Discoverable')
        w.click(discoverable)
        w.bluez.wait_prop(hci0, ADAPTER, 'Discoverable', True, 'hci0 to be discoverable', settle=0)
        remote.tell('discover on')
        # Over LE the name is the advertisement's, shortened to fit it.
        wait_for(lambda: len(w.bluez.prop(seen, DEVICE, 'Name') or '') >= 8 and
                 w.alias.startswith(str(w.bluez.prop(seen, DEVICE, 'Name'))),
                 'the other controller to find hci0 by the name %r' % w.alias)
        remote.tell('discover off')
        w.shot(tag + '-found')

        power = win.checkbox('Bluetooth Powered On')
        w.click(power)
        w.bluez.wait_prop(hci0, ADAPTER, 'Powered', False, 'hci0 to be off')
        wait_for(lambda: not w.has_state(power, 'checked'), 'the power box to show off')
        w.click(power)
        w.bluez.wait_prop(hci0, ADAPTER, 'Powered', True, 'hci0 to be on again')
        wait_for(lambda: w.has_state(power, 'checked'), 'the power box to show on')
        win.quit()


if __name__ == '__main__':
    run_cases(CASES, switches)
