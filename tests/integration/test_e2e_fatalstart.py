# SPDX-License-Identifier: MIT
'''Start-up that cannot succeed tells whoever started the program why, and
ends with status 1, never with a signal.

- No X display, or a platform plugin that does not exist: Qt gives up with a
  fatal message. It is an alert record in the system log, and also a line on
  stderr, so an integrator starting kestrune by hand sees it; Qt's warnings
  on the way there stay in the log only.
- linuxfb with no framebuffer (the system unit on a device whose screen is
  missing): Qt comes up without a screen; the program says so on stderr and
  in the log instead of building a window nowhere.
- No logger on /dev/log (a container): the same records, in the same form,
  reach stderr instead of being lost.
'''

import os
import resource
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestrune_harness import Scenario, check, run, wait_for  # noqa: E402

FATAL = 'This application failed to start because no Qt platform plugin could be initialized.'
NO_SCREEN = 'no screen to show the window on: the platform plugin "linuxfb" opened no display or framebuffer'

# (what, environment, the first line on stderr after "<name>: ", its record's
# severity and level word, a warning of Qt's on the way that stays in the log)
CASES = [
    ('no display', {'DISPLAY': ''}, FATAL, 1, 'alert', 'could not connect to display'),
    ('no such platform plugin', {'QT_QPA_PLATFORM': 'nosuchplatform'}, FATAL, 1, 'alert',
     'Could not find the Qt platform plugin'),
    # A framebuffer path that cannot exist, so a machine that has one is not drawn on.
    ('linuxfb without a framebuffer', {'QT_QPA_PLATFORM': 'linuxfb:fb=/nonexistent/fb0'}, NO_SCREEN, 7, 'debug',
     'linuxfb: Failed to initialize screen'),
]


def with_logger(identity, what, env, first, severity, level, warning):
    with Scenario('fatal') as w:
        w.start_program(extra_env=env)
        status = w.wait_exit()
        check(status == 1, '%s: the program ended with status %r, not 1' % (what, status))
        _out, err = w.program_output()
        text = err.decode('utf-8', 'replace')
        lines = text.splitlines()
        check(lines and lines[0].startswith('%s: %s' % (identity, first)), '%s: stderr %r' % (what, err[:2000]))
        check(warning not in text, '%s: a warning reached stderr: %r' % (what, err))
        # The records travel through the world's log socket: the process
        # may be gone before its last one has been read there.
        wait_for(lambda: any(r.severity == severity and r.text.startswith('(%s): %s' % (level, first))
                             for r in w.syslog.records()), '%s: the record of the reason' % what, timeout=10)
        records = w.syslog.records()
        check(any(r.severity == 4 and warning in r.text for r in records),
              '%s: Qt\'s warning is not in the log: %r' % (what, records))


def without_logger(identity):
    '''The world's log socket taken away before the start: /dev/log leads
    nowhere, as in a container without a logger.'''
    with Scenario('nologger') as w:
        os.unlink(w.syslog.path)
        w.start_program(extra_env={'QT_QPA_PLATFORM': 'linuxfb:fb=/nonexistent/fb0'})
        check(w.wait_exit() == 1, 'without a logger: not status 1')
        _out, err = w.program_output()
        lines = err.decode('utf-8', 'replace').splitlines()
        for record in ('(debug): kestrune main ', '(warning): linuxfb: Failed to initialize screen',
                       '(debug): ' + NO_SCREEN):
            check('%s: %s' % (identity, record) in lines, 'without a logger, %r is not on stderr: %r'
                  % (record, lines))
        # Each reason once: the record is the line an integrator reads.
        check(sum(NO_SCREEN in line for line in lines) == 1, 'the reason twice on stderr: %r' % lines)
        check(w.syslog.raw() == [], 'records reached the removed socket: %r' % w.syslog.raw())


def main():
    # Nothing here may dump core in the test's directory, whatever happens.
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    identity = os.path.basename(os.environ['KESTRUNE_BINARY'])
    for case in CASES:
        with_logger(identity, *case)
    without_logger(identity)


if __name__ == '__main__':
    run(main)
