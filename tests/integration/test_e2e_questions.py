# SPDX-License-Identifier: MIT
'''Questions BlueZ asks by itself, answered (or not) at the real window.

On a small screen (800x480, the program's font at 30 pixels): a remote device
starts a pairing, and its confirmation is answered No and BlueZ is refused; a
service authorization is answered Yes and granted; a PIN request is answered
on the window's own keypad. Every window fits the screen with its buttons
whole and finger-sized, takes no click in its first moments, and until a
button is clicked nothing is answered. No code reaches the system log.
'''

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestrune_harness import Scenario, Window, check, run, stays, wait_for  # noqa: E402

REMOTE = '5C:F3:70:8B:12:9A'
PASSKEY = 271828
PIN = '8642097'
A2DP = '0000110d-0000-1000-8000-00805f9b34fb'
SCREEN = (800, 480)


def fits(w, buttons):
    for button in buttons:
        x, y, width, height = w.extents(button)
        check(x >= 0 and y >= 0 and x + width <= SCREEN[0] and y + height <= SCREEN[1],
              '%r is not whole on the screen: %r' % (button.get_name(), (x, y, width, height)))
        check(height >= 48, '%r is %d pixels tall' % (button.get_name(), height))


def live(w, button):
    '''Waits until the new window takes presses.'''
    wait_for(lambda: w.has_state(button, 'enabled'), 'the %r button to take presses' % button.get_name())


def main():
    with Scenario('questions', screen='%dx%dx24' % SCREEN, font=True) as w:
        w.mock('AddDevice', w.adapter, REMOTE, 'Somebody else')
        w.mock('SetPairingPasskey', PASSKEY)
        w.start_program()
        win = Window(w)
        wait_for(lambda: str(w.mock('GetDefaultAgent')) == '/org/kestrune/agent', 'the program\'s agent')

        def answers(kind):
            return [r for r in w.agent_replies() if r.startswith(kind)]

        # A pairing the remote side started: the question waits for the user.
        asked = time.monotonic()
        w.mock('AskConfirmation', w.adapter, REMOTE)
        text, yes, no = win.question('%06d' % PASSKEY)
        # The window opened after it was asked for: one that takes presses
        # sooner than 600 ms after that took them at once. (A slow machine
        # may only get to look later; then the look proves nothing.)
        enabled = w.has_state(no, 'enabled')
        seen = time.monotonic() - asked
        check(not enabled or seen >= 0.6, 'the new question took presses %.2f s after it was asked' % seen)
        fits(w, [yes, no])
        stays(lambda: not answers('RequestConfirmation'), 'the confirmation was answered without a click')
        live(w, no)
        w.click(no)
        reply = wait_for(lambda: answers('RequestConfirmation'), 'the agent\'s answer to BlueZ')
        check(reply == ['RequestConfirmation %s %06d refused org.bluez.Error.Rejected'
                        % (w.device_path(REMOTE), PASSKEY)], 'No gave %r' % reply)
        check(not w.device_prop(REMOTE, 'Paired'), 'the refused device is paired')
        wait_for(win.no_question, 'the question to close')

        # A service authorization: granted with Yes, and only then.
        w.mock('AskAuthorizeService', w.adapter, REMOTE, A2DP)
        text, yes, no = win.question('audio streaming')
        check('%06d' % PASSKEY not in text, 'the old passkey is still on screen: %r' % text)
        fits(w, [yes, no])
        stays(lambda: not answers('AuthorizeService'), 'the authorization was answered without a click')
        live(w, yes)
        w.click(yes)
        reply = wait_for(lambda: answers('AuthorizeService'), 'the agent\'s answer to the authorization')
        check(reply == ['AuthorizeService %s %s granted' % (w.device_path(REMOTE), A2DP)], 'Yes gave %r' % reply)
        wait_for(win.no_question, 'the question to close')

        # A PIN request: typed on the window's keypad, then OK.
        w.mock('AskPinCode', w.adapter, REMOTE)
        label = w.find('label', showing=True, pred=lambda acc: 'PIN code' in (acc.get_name() or ''))
        panel = label.get_parent()
        ok = w.find('push button', 'OK', root=panel)
        cancel = w.find('push button', 'Cancel', root=panel)
        digits = {d: w.find('push button', d, root=panel) for d in set(PIN)}
        fits(w, [ok, cancel] + list(digits.values()))
        live(w, cancel)
        for digit in PIN:
            w.click(digits[digit])
        wait_for(lambda: w.has_state(ok, 'enabled'), 'OK to take the typed PIN')
        w.click(ok)
        reply = wait_for(lambda: answers('RequestPinCode'), 'the agent\'s answer to the PIN request')
        check(reply == ['RequestPinCode %s replied %s' % (w.device_path(REMOTE), PIN)], 'OK gave %r' % reply)

        w.click(win.button('Quit'))
        check(w.wait_exit() == 0, 'Quit did not end the program with status 0')
        w.check_no_code_logged(['%06d' % PASSKEY, PIN])
        w.check_quiet()


if __name__ == '__main__':
    run(main)
