'''SIGTERM, SIGINT and SIGHUP end the program as Quit does.

For each signal, with a pairing question open: exit status 0, bluetoothctl
stopped and reaped with the program, BlueZ's open request refused (not left
to time out, never granted), and exactly one info record naming the signal.
'''

import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestrune_harness import Scenario, check, descendants, run, wait_for  # noqa: E402

REMOTE = '5C:F3:70:8B:12:9A'
PASSKEY = 141421

# (what, signal, to the whole process group): systemd signals every process
# of the unit at once, bluetoothctl too, which must not be taken for a tool
# that died and be started again on the way out.
SIGNALS = [
    ('SIGTERM to the program', signal.SIGTERM, False),
    ('SIGTERM to the whole group, as systemd stops the unit', signal.SIGTERM, True),
    ('SIGINT, as Ctrl-C at a terminal', signal.SIGINT, True),
    ('SIGHUP, as a closed terminal', signal.SIGHUP, False),
]


def stopped_by(what, signum, group):
    name = signal.Signals(signum).name
    with Scenario('signal-' + name) as w:
        w.mock('AddDevice', w.adapter, REMOTE, 'Somebody else')
        w.mock('SetPairingPasskey', PASSKEY)
        w.start_program()
        tool = wait_for(w.tool_child, 'bluetoothctl as the program\'s child')
        wait_for(lambda: str(w.mock('GetDefaultAgent')) == '/org/kestrune/agent', 'the program\'s agent')

        # A remote device asks; the program's agent holds the request. (The
        # accessibility bus serves only the first world of a process, so the
        # log says so here, not the window.)
        w.mock('AskConfirmation', w.adapter, REMOTE)
        wait_for(lambda: any('BtAgent::handle' in r and 'RequestConfirmation' in r for r in w.syslog.raw()),
                 'the request to reach the program\'s agent')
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
        replies = wait_for(lambda: [r for r in w.agent_replies() if r.startswith('RequestConfirmation')],
                           '%s: BlueZ to hear the end of its request' % what)
        check(replies == ['RequestConfirmation %s %06d refused org.bluez.Error.Rejected'
                          % (w.device_path(REMOTE), PASSKEY)], '%s: the request ended as %r' % (what, replies))
        check(not bool(w.device_prop(REMOTE, 'Paired')), '%s: the device got paired' % what)

        info = [r.text for r in w.syslog.records() if r.severity == 6]
        check(info == ['(info): Stopping: %s received' % name], '%s: info records %r' % (what, info))
        check(not any('starting it again' in r for r in w.syslog.raw()),
              '%s: bluetoothctl was restarted on the way out' % what)
        w.check_no_code_logged(['%06d' % PASSKEY])
        w.check_quiet()


def main():
    for what, signum, group in SIGNALS:
        stopped_by(what, signum, group)


if __name__ == '__main__':
    run(main)
