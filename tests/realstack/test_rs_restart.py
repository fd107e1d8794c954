# SPDX-License-Identifier: MIT
'''bluetoothd restarted in the guest while the program runs.

The program notices BlueZ leave and come back: its agent is registered
with the new bluetoothd and made its default again, the window shows the
adapter again, and a scan through the new bluetoothd lists the other
controller. The stop leaves none of Qt's cross-thread warnings.
'''

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from realstack_world import (ADAPTER, RemoteAgent, Scenario, Window, check, out_path, run,  # noqa: E402
                             wait_for)
from test_rs_startup import QT_THREAD_WARNINGS  # noqa: E402


def main():
    with Scenario('restart', le=True) as w:
        w.start_program()
        win = Window(w)
        w.wait_program_agent()
        power = win.checkbox('Bluetooth Powered On')

        w.stop_bluetoothd()
        wait_for(lambda: not w.has_state(power, 'enabled'), 'the power box to disable without BlueZ')
        w.shot('without-bluez')
        w.start_bluetoothd()
        wait_for(lambda: w.read(out_path('bluetoothd.log')).split('--- bluetoothd started')[-1].count(
            'Default agent set to ') >= 1, 'the new bluetoothd to take the program\'s agent as default')
        wait_for(lambda: w.has_state(power, 'enabled') and w.has_state(power, 'checked'),
                 'the power box to show the adapter on again')

        RemoteAgent(w, answer='yes', default=False, advertise=True)
        there_addr = w.address('hci1')
        scan = win.button('Scan')
        wait_for(lambda: w.has_state(scan, 'enabled'), 'Scan to take presses again')
        w.click(scan)
        w.bluez.wait_prop('/org/bluez/hci0', ADAPTER, 'Discovering', True, 'hci0 to discover', settle=0)
        win.wait_entry(win.available, there_addr, 'the other controller listed through the new bluetoothd')
        w.shot('after-restart')
        win.quit()
        warned = [r for r in w.records() if any(t in r for t in QT_THREAD_WARNINGS)]
        check(not warned, 'Qt warned at the stop: %r' % warned)


if __name__ == '__main__':
    run(main)
