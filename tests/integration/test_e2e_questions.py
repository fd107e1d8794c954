'''Questions BlueZ asks by itself, answered (or not) at the real window.

A remote device starts a pairing: the passkey question is answered No and
BlueZ is refused. A remote device asks for a service: answered Yes and
granted. Until a button is clicked, nothing is answered.
'''

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestrune_harness import Scenario, Window, check, run, stays, wait_for  # noqa: E402

REMOTE = '5C:F3:70:8B:12:9A'
PASSKEY = 271828
A2DP = '0000110d-0000-1000-8000-00805f9b34fb'


def main():
    with Scenario('questions') as w:
        w.mock('AddDevice', w.adapter, REMOTE, 'Somebody else')
        w.mock('SetPairingPasskey', PASSKEY)
        w.start_program()
        win = Window(w)
        wait_for(lambda: str(w.mock('GetDefaultAgent')), 'bluetoothctl\'s agent')

        def answers(kind):
            return [r for r in w.agent_replies() if r.startswith(kind)]

        # A pairing the remote side started: the question waits for the user.
        w.mock('AskConfirmation', w.adapter, REMOTE)
        text, _yes, no = win.question('%06d' % PASSKEY)
        stays(lambda: not answers('RequestConfirmation'), 'the confirmation was answered without a click')
        w.click(no)
        refused = 'RequestConfirmation %s %06d refused ' % (w.device_path(REMOTE), PASSKEY)
        reply = wait_for(lambda: answers('RequestConfirmation'), 'the agent\'s answer to BlueZ')
        check(len(reply) == 1 and reply[0].startswith(refused), 'No gave %r' % reply)
        check(not w.device_prop(REMOTE, 'Paired'), 'the refused device is paired')
        wait_for(win.no_question, 'the question to close')

        # A service authorization: granted with Yes, and only then.
        w.mock('AskAuthorizeService', w.adapter, REMOTE, A2DP)
        text, yes, _no = win.question(A2DP)
        check('%06d' % PASSKEY not in text, 'the old passkey is still on screen: %r' % text)
        stays(lambda: not answers('AuthorizeService'), 'the authorization was answered without a click')
        w.click(yes)
        reply = wait_for(lambda: answers('AuthorizeService'), 'the agent\'s answer to the authorization')
        check(reply == ['AuthorizeService %s %s granted' % (w.device_path(REMOTE), A2DP)], 'Yes gave %r' % reply)
        wait_for(win.no_question, 'the question to close')

        w.click(win.button('Quit'))
        check(w.wait_exit() == 0, 'Quit did not end the program with status 0')
        w.check_no_code_logged(['%06d' % PASSKEY])
        w.check_quiet()


if __name__ == '__main__':
    run(main)
