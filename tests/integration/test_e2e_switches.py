# SPDX-License-Identifier: MIT
'''The adapter's two switches, clicked at the real window.

Discoverable and Bluetooth Powered On change the simulated adapter, and the
boxes then show what the adapter reports; with the adapter off, Scan and
Discoverable cannot be used. A change made elsewhere shows too. A power-on
that BlueZ refuses (rfkill's block) leaves the box showing the adapter off,
says why, and once the block is lifted one tap powers it on.
'''

import os
import sys

import dbus

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestrune_harness import Scenario, Window, check, run, stays, wait_for  # noqa: E402


def main():
    with Scenario('switches') as w:
        w.start_program()
        win = Window(w)
        power = win.checkbox('Bluetooth Powered On')
        discoverable = win.checkbox('Discoverable')
        scan = win.button('Scan')

        def shows(box, state, on):
            return w.has_state(box, state) == on

        def follows(prop, value, what):
            wait_for(lambda: bool(w.adapter_prop(prop)) == value, 'the adapter to be %s' % what)

        check(shows(power, 'checked', True) and shows(discoverable, 'checked', False),
              'start: power %r, discoverable %r' % (w.states(power), w.states(discoverable)))

        w.click(discoverable)
        follows('Discoverable', True, 'discoverable')
        wait_for(lambda: shows(discoverable, 'checked', True), 'Discoverable to show checked')

        w.click(discoverable)
        follows('Discoverable', False, 'hidden again')
        wait_for(lambda: shows(discoverable, 'checked', False), 'Discoverable to show unchecked')
        check(bool(w.adapter_prop('Powered')), 'hiding the adapter powered it off')

        w.click(power)
        follows('Powered', False, 'powered off')
        wait_for(lambda: shows(power, 'checked', False), 'Bluetooth Powered On to show unchecked')
        wait_for(lambda: not w.has_state(scan, 'enabled') and not w.has_state(discoverable, 'enabled'),
                 'Scan and Discoverable to be disabled while powered off')
        check(shows(discoverable, 'checked', False), 'powered off, yet discoverable is checked')

        # A disabled Scan does nothing when clicked.
        w.click(scan)
        # A discovery starts on the agent's own thread, a moment after a click.
        stays(lambda: not bool(w.adapter_prop('Discovering')), 'a click on the disabled Scan started discovery')

        # The radio switch blocks the adapter: BlueZ refuses to power it.
        w.mock('SetPowerRefusal', 'org.bluez.Error.Blocked')
        w.click(power)
        w.find('label', showing=True, root=win.dialog,
               pred=lambda acc: "blocked by the system's radio switch" in (acc.get_name() or ''))
        wait_for(lambda: shows(power, 'checked', False), 'Bluetooth Powered On to return to unchecked')
        check(not bool(w.adapter_prop('Powered')) and not w.has_state(scan, 'enabled'),
              'a refused power-on left the adapter on or Scan enabled')

        # The block lifted, one tap powers the adapter on.
        w.mock('SetPowerRefusal', '')
        w.click(power)
        follows('Powered', True, 'powered on')
        wait_for(lambda: shows(power, 'checked', True) and w.has_state(scan, 'enabled')
                 and w.has_state(discoverable, 'enabled'), 'the window to show the adapter on again')

        # Another program makes the adapter discoverable: the box follows.
        adapter = w.bus().get_object('org.bluez', '/org/bluez/' + w.adapter)
        dbus.Interface(adapter, dbus.PROPERTIES_IFACE).Set('org.bluez.Adapter1', 'Discoverable', dbus.Boolean(True))
        wait_for(lambda: shows(discoverable, 'checked', True), 'Discoverable to follow the adapter')

        w.click(win.button('Quit'))
        check(w.wait_exit() == 0, 'Quit did not end the program with status 0')
        w.check_no_code_logged(['314159'])
        w.check_quiet()


if __name__ == '__main__':
    run(main)
