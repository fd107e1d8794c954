# SPDX-License-Identifier: MIT
'''Start-up and stop against the real bluetoothd with two adapters.

The program takes hci0 (the first adapter), shows its name, makes its agent
bluetoothd's default and scans with hci0 only; hci1 is left as it was: its
name, power and discoverability untouched, never discovering. Quit ends it
with status 0 and none of Qt's cross-thread warnings in its records (each
stop against the real bluetoothd used to log "QObject::killTimer: Timers
cannot be stopped from another thread" and "QObject::~QObject: ...").
'''

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from realstack_world import ADAPTER, Scenario, Window, check, run, wait_for  # noqa: E402

QT_THREAD_WARNINGS = ('Timers cannot be stopped from another thread', 'QObject::~QObject',
                      'QObject::killTimer', 'QObject::startTimer', 'Cannot create children for a parent')


def main():
    with Scenario('startup') as w:
        before = {name: w.adapter_prop(name, 'hci1') for name in ('Alias', 'Powered', 'Discoverable')}
        w.start_program()
        win = Window(w)
        w.find('label', 'Local Bluetooth Device name:  ' + w.alias, root=win.dialog)
        w.wait_program_agent()
        w.shot('started')

        scan = win.button('Scan')
        w.click(scan)
        w.bluez.wait_prop('/org/bluez/hci0', ADAPTER, 'Discovering', True, 'hci0 to discover', settle=0)
        wait_for(lambda: w.has_state(scan, 'enabled'), 'the scan to end and Scan to enable')

        after = {name: w.adapter_prop(name, 'hci1') for name in before}
        check(after == before, 'hci1 was changed: %r, was %r' % (after, before))
        touched = [e for e in w.bluez.events('/org/bluez/hci1', 'Discovering')]
        check(not touched, 'hci1 discovered: %r' % touched)

        win.quit()
        warned = [r for r in w.records() if any(t in r for t in QT_THREAD_WARNINGS)]
        check(not warned, 'Qt warned at the stop: %r' % warned)


if __name__ == '__main__':
    run(main)
