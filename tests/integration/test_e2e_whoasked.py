# SPDX-License-Identifier: MIT
'''Who asked, and what a question leaves behind, in the real window.

- A twin named like the phone the user is about to pair starts a pairing of
  its own: its question says the device started it; while the user pairs
  the real phone, it says plainly that it is not the device the user chose.
- A keyboard that is not paired asks for HID over GATT: the service is named
  and the question says the device is not paired.
- One device sends display after display: one window shows the newest code.
- A triple tap on Yes: the question is answered once, and the taps after the
  first open nothing.
'''

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestrune_harness import Scenario, Window, check, run, stays, wait_for  # noqa: E402

SCREEN = (800, 480)
PHONE = '5C:F3:70:8B:12:9A'
TWIN = '5C:F3:70:8B:66:66'
KEYBOARD = '5C:F3:70:8B:12:4B'
HOGP = '00001812-0000-1000-8000-00805f9b34fb'
PASSKEY = 161803


def label_with(w, part):
    return w.find('label', showing=True, pred=lambda acc: part in (acc.get_name() or ''))


def live(w, button):
    wait_for(lambda: w.has_state(button, 'enabled'), 'the %r button to take presses' % button.get_name())


def main():
    with Scenario('whoasked', screen='%dx%dx24' % SCREEN, plain_font=True) as w:
        # Enough paired devices to fill the paired list.
        paired = ['00:1A:7D:DA:71:%02X' % i for i in range(12)]
        for i, address in enumerate(paired):
            w.add_paired(address, 'Speaker %d' % i, connected=False)
        w.mock('AddDevice', w.adapter, PHONE, 'Phone')
        w.mock('AddDevice', w.adapter, TWIN, 'Phone')
        w.mock('AddDevice', w.adapter, KEYBOARD, 'Keyboard')
        w.mock('SetPairingPasskey', PASSKEY)
        w.start_program()
        win = Window(w)
        wait_for(lambda: str(w.mock('GetDefaultAgent')) == '/org/kestrune/agent', 'the program\'s agent')
        wait_for(lambda: len(win.paired_texts()) == len(paired), 'the paired devices listed')

        # --- the twin ---------------------------------------------------------
        w.click(win.button('Scan'))
        phone = win.wait_entry(win.available, PHONE, 'the real phone found by the scan')
        # Before anything is chosen here, the twin's question says the device
        # started it.
        w.mock('AskConfirmation', w.adapter, TWIN)
        label_with(w, 'started this pairing itself')
        _text, yes, no = win.question('%06d' % PASSKEY)
        live(w, no)
        w.click(no)
        wait_for(win.no_question, 'the twin\'s first question to close')
        # The user double-clicks the real phone, which shows a passkey for the
        # other side to type. The twin asks meanwhile: its question goes in
        # front and says plainly that it is not the device the user chose.
        w.mock('SetPairingMethod', 'DisplayPasskey')
        w.click(phone, count=2)
        label_with(w, 'Type this passkey')
        w.mock('AskConfirmation', w.adapter, TWIN)
        changed = label_with(w, 'Not the device you chose')
        text = changed.get_name()
        check('Phone' in text and PHONE in text, 'the twin\'s question does not name the chosen phone: %r' % text)
        _text, yes, no = win.question('Not the device you chose')
        live(w, no)
        w.click(no)
        reply = wait_for(lambda: [r for r in w.agent_replies()
                                  if r.startswith('RequestConfirmation %s' % w.device_path(TWIN))],
                         'the twin refused')
        check(reply[-1] == 'RequestConfirmation %s %06d refused org.bluez.Error.Rejected' % (w.device_path(TWIN), PASSKEY),
              'No gave %r' % reply)
        check(not w.device_prop(TWIN, 'Paired'), 'the twin is paired')
        # The phone's passkey is back; the other side fails to type it.
        label_with(w, 'Type this passkey')
        w.mock('FinishPairing', w.adapter, PHONE, False)
        wait_for(lambda: not w.find_all('push button', 'Close', showing=True), 'the phone\'s passkey display to close')
        w.mock('SetPairingMethod', 'RequestConfirmation')
        check(not w.device_prop(PHONE, 'Paired'), 'the phone is paired')

        # --- a service from a device that is not paired ----------------------------
        w.mock('AskAuthorizeService', w.adapter, KEYBOARD, HOGP)
        code = label_with(w, 'HID over Bluetooth LE')
        check(HOGP in code.get_name(), 'the service\'s UUID is not shown: %r' % code.get_name())
        label_with(w, 'not paired')
        _text, yes, no = win.question('HID over Bluetooth LE')
        live(w, no)
        w.click(no)
        wait_for(lambda: [r for r in w.agent_replies() if r.startswith('AuthorizeService')], 'the refusal')
        wait_for(win.no_question, 'the service question to close')

        # --- one display per device ----------------------------------------------
        for passkey in (111111, 222222, 333333):
            w.mock('DisplayPasskey', w.adapter, KEYBOARD, passkey, 0)
        wait_for(lambda: label_with(w, 'Type this passkey'), 'the passkey display')
        wait_for(lambda: len(w.find_all('push button', 'Close', showing=True)) == 1
                 and w.find_all('label', '3', showing=True), 'one display, of the newest passkey')
        stays(lambda: len(w.find_all('push button', 'Close', showing=True)) == 1, 'a second display opened')
        w.mock('AskDisplayPinCode', w.adapter, KEYBOARD, '8642')
        wait_for(lambda: label_with(w, '8642'), 'the PIN display')
        wait_for(lambda: len(w.find_all('push button', 'Close', showing=True)) == 1, 'the passkey display replaced')
        close = w.find('push button', 'Close', showing=True)
        live(w, close)
        w.click(close)
        wait_for(lambda: not w.find_all('push button', 'Close', showing=True), 'the display to close')

        # --- a triple tap on Yes ----------------------------------------------------
        # The taps after the one that answers reach nothing: one answer, and
        # no panel (a device menu, another question) after it. (What lies
        # under the answers is held for those taps too: tst_agentquestions,
        # tst_overlay.)
        w.mock('AskConfirmation', w.adapter, KEYBOARD)
        _text, yes, no = win.question('%06d' % PASSKEY)
        live(w, yes)
        w.click(yes, count=3)
        reply = wait_for(lambda: [r for r in w.agent_replies()
                                  if r.startswith('RequestConfirmation %s' % w.device_path(KEYBOARD))],
                         'the keyboard\'s confirmation answered')
        check(reply == ['RequestConfirmation %s %06d accepted' % (w.device_path(KEYBOARD), PASSKEY)],
              'Yes gave %r' % reply)
        stays(lambda: w.popup_menu() is None and win.no_question(), 'the taps after Yes opened a panel')
        # The positive control: a paired entry's double-click opens its menu.
        w.click(w.list_item(win.paired, paired[0]), count=2)
        wait_for(lambda: w.popup_menu(), 'the menu of a paired entry')
        w.xdotool('key', 'Escape')
        wait_for(lambda: w.popup_menu() is None, 'the menu to close')

        win.quit(codes=['%06d' % PASSKEY, '8642'])


if __name__ == '__main__':
    run(main)
