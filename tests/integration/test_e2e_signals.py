# SPDX-License-Identifier: MIT
'''SIGTERM, SIGINT and SIGHUP end the program as Quit does.

For each signal, with a pairing question open: exit status 0, bluetoothctl
stopped and reaped with the program, BlueZ's open request refused (not left
to time out, never granted), and exactly one info record naming the signal.
Once more with a device menu open, whose nested event loop must not keep the
program alive.
'''

import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestrune_harness import Scenario, Window, check, descendants, run, wait_for  # noqa: E402

REMOTE = '5C:F3:70:8B:12:9A'
HEADSET = '00:1A:7D:DA:71:13'
PASSKEY = 141421

# (what, signal, to the whole process group, with a device menu open):
# systemd signals every process of the unit at once, bluetoothctl too, which
# must not be taken for a tool that died and be started again on the way out.
# Only one world per process may be read through AT-SPI (the library keeps
# the first accessibility bus), so only one row opens a menu.
SIGNALS = [
    ('SIGTERM to the program', signal.SIGTERM, False, False),
    ('SIGTERM to the whole group, as systemd stops the unit', signal.SIGTERM, True, False),
    ('SIGINT, as Ctrl-C at a terminal', signal.SIGINT, True, False),
    ('SIGHUP, as a closed terminal', signal.SIGHUP, False, False),
    ('SIGTERM with a device menu open', signal.SIGTERM, False, True),
]


def stopped_by(what, signum, group, menu):
    name = signal.Signals(signum).name
    with Scenario('signal-' + name) as w:
        w.mock('AddDevice', w.adapter, REMOTE, 'Somebody else')
        w.mock('AddDevice', w.adapter, HEADSET, 'Headset')
        w.mock('PairDevice', w.adapter, HEADSET, 2360324)
        w.mock('SetPairingPasskey', PASSKEY)
        w.start_program()
        tool = wait_for(w.tool_child, 'bluetoothctl as the program\'s child')
        wait_for(lambda: str(w.mock('GetDefaultAgent')) == '/org/kestrune/agent', 'the program\'s agent')
        if menu:
            win = Window(w)
            w.click(win.button('Scan'))
            entry = win.wait_entry(win.paired, HEADSET, 'the headset under Paired Devices')

        if menu:
            # A device menu runs an event loop of its own.
            win.open_menu(entry)
        else:
            # A remote device asks; the program's agent holds the request.
            # (The accessibility bus serves only the first world of a
            # process, so the log says so here, not the window.)
            w.mock('AskConfirmation', w.adapter, REMOTE)
            wait_for(lambda: any('BtAgent::handle' in r and 'RequestConfirmation' in r for r in w.syslog.raw()),
                     'the request to reach the program\'s agent')
        check(not menu or w.popup_menu() is not None, 'the menu closed before the signal')
        children = descendants(w.proc.pid)
        check(tool in children, 'bluetoothctl is not among the children %r' % children)

        if group:
            os.killpg(os.getpgid(w.proc.pid), signum)
        else:
            os.kill(w.proc.pid, signum)
        status = w.wait_exit()
        check(status == 0, '%s: the program ended with status %r' % (what, status))
        for pid in children:
            wait_for(lambda: w.process_gone(pid), '%s: child %d to end with the program' % (what, pid))
        if not menu:
            replies = wait_for(lambda: [r for r in w.agent_replies() if r.startswith('RequestConfirmation')],
                               '%s: BlueZ to hear the end of its request' % what)
            check(replies == ['RequestConfirmation %s %06d refused org.bluez.Error.Rejected'
                              % (w.device_path(REMOTE), PASSKEY)], '%s: the request ended as %r' % (what, replies))
            check(not bool(w.device_prop(REMOTE, 'Paired')), '%s: the device got paired' % what)

        # Qt has info records of its own (as an ordinary user: no
        # CAP_NET_ADMIN); the program's is the one that says it stops.
        info = [r.text for r in w.syslog.records() if r.severity == 6 and 'Stopping' in r.text]
        check(info == ['(info): Stopping: %s received' % name], '%s: info records %r' % (what, info))
        check(not any('starting it again' in r for r in w.syslog.raw()),
              '%s: bluetoothctl was restarted on the way out' % what)
        w.check_no_code_logged(['%06d' % PASSKEY])
        w.check_quiet()


def main():
    for what, signum, group, menu in SIGNALS:
        stopped_by(what, signum, group, menu)


if __name__ == '__main__':
    run(main)
