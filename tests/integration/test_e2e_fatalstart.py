'''Start-up that cannot succeed tells whoever started the program why.

No display, or a platform plugin that does not exist: Qt gives up with a
fatal message. It is an alert record in the system log as before, and also a
line on stderr, so an integrator starting kestrune by hand sees it; Qt's
warnings on the way there stay in the log only.
'''

import os
import resource
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestrune_harness import Scenario, check, run, wait_for  # noqa: E402

FATAL = 'This application failed to start because no Qt platform plugin could be initialized.'

CASES = [
    ('no display', {'DISPLAY': ''}, 'could not connect to display'),
    ('no such platform plugin', {'QT_QPA_PLATFORM': 'nosuchplatform'}, 'Could not find the Qt platform plugin'),
]


def main():
    # Qt aborts after a fatal message: no core file in the test's directory.
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    identity = os.path.basename(os.environ['KESTRUNE_BINARY'])
    for what, env, warning in CASES:
        with Scenario('fatal') as w:
            w.start_program(extra_env=env)
            status = w.wait_exit()
            check(status != 0, '%s: the program ended with status 0' % what)
            _out, err = w.program_output()
            lines = err.decode('utf-8', 'replace').splitlines()
            check(lines and lines[0].startswith('%s: %s' % (identity, FATAL)), '%s: stderr %r' % (what, err[:2000]))
            check(warning not in err.decode('utf-8', 'replace'), '%s: a warning reached stderr: %r' % (what, err))
            # The records travel through the world's log socket: the process
            # may be gone before its last one has been read there.
            wait_for(lambda: any(r.severity == 1 for r in w.syslog.records()), '%s: the alert record' % what,
                     timeout=10)
            records = w.syslog.records()
            alerts = [r for r in records if r.severity == 1]
            check(len(alerts) == 1 and alerts[0].text.startswith('(alert): ' + FATAL),
                  '%s: alert records %r' % (what, alerts))
            check(any(r.severity == 4 and warning in r.text for r in records),
                  '%s: Qt\'s warning is not in the log: %r' % (what, records))


if __name__ == '__main__':
    run(main)
