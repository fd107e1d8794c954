# SPDX-License-Identifier: MIT
'''kestrune started before BlueZ (boot order, a slow bluetoothd).

With no org.bluez on the bus the window says Bluetooth is not running and its
switches cannot be used; BlueZ comes up without an adapter, and the window
says there is no adapter; the adapter appears, and the window comes alive by
itself: the switches drive the adapter, Scan lists its devices, a pairing is
asked and done. Then the adapter goes (the sentence is back) and returns.
'''

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestrune_harness import Scenario, Window, check, run, wait_for  # noqa: E402

NOT_RUNNING = 'Bluetooth is not available: the Bluetooth service is not running.'
NO_ADAPTER = 'Bluetooth is not available: no Bluetooth adapter was found.'
PHONE = '11:22:33:44:55:66'
HEADSET = '22:33:44:55:66:77'
PASSKEY = 577215


def main():
    with Scenario('latebluez', sim=False) as w:
        w.start_program()
        win = Window(w)
        power = win.checkbox('Bluetooth Powered On')
        discoverable = win.checkbox('Discoverable')
        scan = win.button('Scan')

        def unavailable(sentence):
            w.find('label', sentence, root=win.dialog)
            for box in (power, discoverable, scan):
                check(not w.has_state(box, 'enabled'), '%r can be used without an adapter' % box.get_name())
            for box in (power, discoverable):
                check(not w.has_state(box, 'checked'), '%r is ticked without an adapter' % box.get_name())

        unavailable(NOT_RUNNING)
        w.click(power)
        check(not w.has_state(power, 'checked'), 'a click ticked the power box without BlueZ')

        w.start_sim(adapter=False)
        unavailable(NO_ADAPTER)

        w.mock('AddAdapter', w.adapter, 'late adapter')
        w.mock('AddDevice', w.adapter, PHONE, 'Phone')
        w.mock('PairDevice', w.adapter, PHONE, 5898764)
        w.mock('AddDevice', w.adapter, HEADSET, 'Headset')
        w.mock('SetPairingPasskey', PASSKEY)
        w.find('label', 'Local Bluetooth Device name:  late adapter', root=win.dialog)
        wait_for(lambda: w.has_state(power, 'enabled') and w.has_state(power, 'checked')
                 and w.has_state(scan, 'enabled'), 'the switches and Scan to come alive')

        w.click(power)
        wait_for(lambda: not bool(w.adapter_prop('Powered')), 'the adapter to power off')
        wait_for(lambda: not w.has_state(scan, 'enabled'), 'Scan disabled while powered off')
        w.click(power)
        wait_for(lambda: bool(w.adapter_prop('Powered')), 'the adapter to power on')
        wait_for(lambda: w.has_state(scan, 'enabled'), 'Scan enabled again')

        w.click(scan)
        win.wait_entry(win.paired, PHONE, 'the paired phone under Paired Devices')
        headset = win.wait_entry(win.available, HEADSET, 'the headset under Available Devices')

        # The program's agent registered once bluetoothd came.
        wait_for(lambda: str(w.mock('GetDefaultAgent')) == '/org/kestrune/agent', 'the program\'s agent')
        w.click(headset, count=2)
        _text, yes, _no = win.question('%06d' % PASSKEY)
        wait_for(lambda: w.has_state(yes, 'enabled'), 'the question to take presses')
        w.click(yes)
        wait_for(lambda: bool(w.device_prop(HEADSET, 'Paired')), 'BlueZ to pair the headset')
        win.wait_entry(win.paired, HEADSET, 'the headset under Paired Devices')

        w.mock('RemoveAdapterWithDevices', w.adapter)
        unavailable(NO_ADAPTER)
        w.mock('AddAdapter', w.adapter, 'back again')
        w.find('label', 'Local Bluetooth Device name:  back again', root=win.dialog)
        wait_for(lambda: w.has_state(power, 'enabled') and w.has_state(power, 'checked'),
                 'the power box to come back')

        win.quit(['%06d' % PASSKEY])


if __name__ == '__main__':
    run(main)
