# SPDX-License-Identifier: MIT
'''bluetoothctl dies under the running program, and is started again.

Killed while idle: a new bluetoothctl runs at once, its agent is BlueZ's
again, and connect/disconnect from the paired device's menu reach BlueZ.
Killed during a question: the question closes and BlueZ is refused, not
granted. Killed again and again: each restart waits longer (1 s, 2 s, 4 s,
8 s), never sooner, and each is one warning record saying how it ended.
'''

import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestrune_harness import (Scenario, Window, check, descendants, process_state, run,  # noqa: E402
                              wait_for)

HEADSET = '00:1A:7D:DA:71:13'
REMOTE = '5C:F3:70:8B:12:9A'
PASSKEY = 161803
TOOL = '/usr/bin/bluetoothctl'


def restart_warnings(w):
    return [r.text for r in w.syslog.records()
            if r.severity == 4 and 'starting it again' in r.text]


def main():
    with Scenario('toolrestart') as w:
        w.add_paired(HEADSET, 'Headset')
        w.mock('AddDevice', w.adapter, REMOTE, 'Somebody else')
        w.mock('SetPairingPasskey', PASSKEY)
        w.start_program()
        win = Window(w)

        def agent():
            return str(w.mock('GetDefaultAgent'))

        def new_tool(old):
            return wait_for(lambda: (lambda t: t if t and t != old else None)(w.tool_child()),
                            'a new bluetoothctl after %r' % old)

        tool = wait_for(w.tool_child, 'bluetoothctl as the program\'s child')
        wait_for(lambda: agent() == '/org/kestrune/agent', 'the program\'s agent')
        w.click(win.button('Scan'))
        entry = win.wait_entry(win.paired, HEADSET, 'the headset under Paired Devices')

        # Idle: started again at once.
        os.kill(tool, signal.SIGKILL)
        tool = new_tool(tool)
        wait_for(lambda: restart_warnings(w), 'a warning about the restart')
        check(restart_warnings(w) == ['(warning): %s was ended by signal 9; starting it again now' % TOOL],
              'restart records: %r' % restart_warnings(w))

        win.menu_choice(entry, 'disconnect')
        wait_for(lambda: not bool(w.device_prop(HEADSET, 'Connected')), 'BlueZ to disconnect the headset')
        win.menu_choice(entry, 'connect')
        wait_for(lambda: bool(w.device_prop(HEADSET, 'Connected')), 'BlueZ to connect the headset again')

        # During a question: the question is the program's own, so it stays
        # and its answer still reaches BlueZ.
        w.mock('AskConfirmation', w.adapter, REMOTE)
        _text, _yes, no = win.question('%06d' % PASSKEY)
        os.kill(tool, signal.SIGKILL)
        tool = new_tool(tool)
        check(not [r for r in w.agent_replies() if r.startswith('RequestConfirmation')],
              'the request was answered when the tool died')
        wait_for(lambda: w.has_state(no, 'enabled'), 'the question to take presses')
        w.click(no)
        replies = wait_for(lambda: [r for r in w.agent_replies() if r.startswith('RequestConfirmation')],
                           'BlueZ to hear the answer to its request')
        check(replies == ['RequestConfirmation %s %06d refused org.bluez.Error.Rejected'
                          % (w.device_path(REMOTE), PASSKEY)], 'the request ended as %r' % replies)
        check(not bool(w.device_prop(REMOTE, 'Paired')), 'the refused device is paired')

        # Killed as soon as it is back: the pauses grow, no restart comes early.
        for pause in (2, 4, 8):
            os.kill(tool, signal.SIGKILL)
            killed = time.monotonic()
            tool = new_tool(tool)
            waited = time.monotonic() - killed
            check(waited >= pause * 0.95, 'restarted after %.2f s, the pause was %d s' % (waited, pause))
            states = [process_state(p) for p in descendants(w.proc.pid)]
            tools = [st for st in states if st and st[0] == 'bluetoothctl' and st[1] != 'Z']
            check(len(tools) == 1, 'bluetoothctl runs as %r' % tools)
        pauses = [t.split('starting it again ')[1] for t in restart_warnings(w)]
        check(pauses == ['now', 'in 1 s', 'in 2 s', 'in 4 s', 'in 8 s'], 'the pauses announced: %r' % pauses)

        children = descendants(w.proc.pid)
        win.quit(['%06d' % PASSKEY])
        for pid in children:
            wait_for(lambda: w.process_gone(pid), 'child %d to end with the program' % pid)


if __name__ == '__main__':
    run(main)
