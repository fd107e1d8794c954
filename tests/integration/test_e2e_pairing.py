# SPDX-License-Identifier: MIT
'''The road of one pairing, clicked through the real window.

Scan, Clear, scan again, double-click the phone, answer the passkey
question, then connect, disconnect and unpair it through its menu, with
the simulated BlueZ and the real bluetoothctl doing the work and the
screen showing the colours.
'''

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestrune_harness import Scenario, Window, check, is_black, is_green, run, wait_for  # noqa: E402

PHONE = '11:22:33:44:55:66'
HEADSET = '00:1A:7D:DA:71:13'
PASSKEY = 602214
HEADSET_CLASS = 2360324


def main():
    with Scenario('pairing') as w:
        w.add_paired(HEADSET, 'Headset', device_class=HEADSET_CLASS)
        w.mock('SetPairingPasskey', PASSKEY)
        w.start_program()
        win = Window(w)
        scan = win.button('Scan')

        # Scan: the button reads Stop while the scan runs; the known headset is listed as
        # paired (green: connected), a phone coming into range as available.
        w.click(scan)
        wait_for(lambda: scan.get_name() == 'Stop', 'Scan to read Stop')
        headset = win.wait_entry(win.paired, HEADSET, 'the headset under Paired Devices')
        check(headset.get_name() == HEADSET + ' Headset', 'headset entry %r' % headset.get_name())
        w.mock('AddDevice', w.adapter, PHONE, 'Phone')
        win.wait_entry(win.available, PHONE, 'the phone under Available Devices')
        check(win.available_texts() == [PHONE + ' Phone'], 'available: %r' % win.available_texts())
        check(win.paired_texts() == [HEADSET + ' Headset'], 'paired: %r' % win.paired_texts())
        colour = win.entry_colour(headset)
        check(is_green(colour), 'connected headset drawn in %r, not green' % (colour,))

        # Clear empties the available list only.
        w.click(win.button('Clear'))
        wait_for(lambda: win.available_texts() == [], 'Clear to empty Available Devices')
        check(win.paired_texts() == [HEADSET + ' Headset'], 'Clear touched Paired Devices: %r'
              % win.paired_texts())

        # The scan ends by itself; a second one finds the phone again.
        wait_for(lambda: scan.get_name() == 'Scan', 'the scan to finish and Scan to read Scan again', timeout=60)
        w.click(scan)
        phone = win.wait_entry(win.available, PHONE, 'the phone found by the second scan')

        # Double-click: the program's own agent asks, and its question shows
        # BlueZ's six digits; for its first moments it takes no click.
        w.click(phone, count=2)
        text, yes, _no = win.question('%06d' % PASSKEY)
        check('%06d' % PASSKEY in text, 'question text %r' % text)
        check(not any(r.startswith('RequestConfirmation') for r in w.agent_replies()),
              'answered before anyone clicked: %r' % w.agent_replies())
        asked = [r for r in w.mock('GetAgentRequests') if str(r).startswith('RequestConfirmation')]
        check(len(asked) == 1 and str(asked[0]).endswith(' /org/kestrune/agent'), 'asked: %r' % asked)
        wait_for(lambda: w.has_state(yes, 'enabled'), 'Yes to take presses')
        w.click(yes)
        wait_for(lambda: win.list_has(win.paired, PHONE), 'the phone under Paired Devices')
        check(bool(w.device_prop(PHONE, 'Paired')), 'BlueZ has not paired the phone')
        accepted = 'RequestConfirmation %s %06d accepted' % (w.device_path(PHONE), PASSKEY)
        check(accepted in w.agent_replies(), 'agent replies %r' % w.agent_replies())
        check(win.no_question(), 'the question stayed open after Yes')
        paired_phone = win.wait_entry(win.paired, PHONE, 'the paired phone entry')
        check(paired_phone.get_name() == PHONE + ' Phone', 'paired phone entry %r' % paired_phone.get_name())

        # connect: bluetoothctl connects it, the entry turns green.
        win.menu_choice(paired_phone, 'connect')
        wait_for(lambda: bool(w.device_prop(PHONE, 'Connected')), 'BlueZ to report the phone connected')
        win.menu_choice(paired_phone, 'cancel')  # deselects, so the entry shows its own colour
        wait_for(lambda: is_green(win.entry_colour(paired_phone)), 'the connected phone drawn in green')

        # disconnect: black.
        win.menu_choice(paired_phone, 'disconnect')
        wait_for(lambda: not w.device_prop(PHONE, 'Connected'), 'BlueZ to report the phone disconnected')
        win.menu_choice(paired_phone, 'cancel')
        wait_for(lambda: is_black(win.entry_colour(paired_phone)), 'the disconnected phone drawn in black')

        # Remove Pairing: BlueZ forgets the phone, the entry goes.
        win.menu_choice(paired_phone, 'Remove Pairing')
        wait_for(lambda: not win.list_has(win.paired, PHONE), 'the phone to leave Paired Devices')
        check(not w.device_exists(PHONE), 'BlueZ still knows the unpaired phone')
        check(win.paired_texts() == [HEADSET + ' Headset'], 'paired: %r' % win.paired_texts())

        w.click(win.button('Quit'))
        check(w.wait_exit() == 0, 'Quit did not end the program with status 0')
        w.check_no_code_logged(['%06d' % PASSKEY, str(PASSKEY)])
        w.check_quiet()


if __name__ == '__main__':
    run(main)
