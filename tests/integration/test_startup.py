# SPDX-License-Identifier: MIT
'''Start-up of the real kestrune binary, as a user and the system log meet it.

Three worlds, each with its own buses, simulation, X server and caught syslog:
- without the program's font file: the window (title, frameless, maximised,
  headings, adapter name, switches), bluetoothctl as its child with its agent
  registered, the first syslog records ("Cannot open font otf" among them),
  and Quit; the window's text in the installed Noto Sans CJK (fonts-noto-cjk)
  at 30 pixels, found through fontconfig, measured on screen;
- without the font file and with no Noto Sans CJK either (fontconfig shown
  only DejaVu): Qt's default font, not 30 pixels;
- with an OpenType font at the fixed font path (inside the world's mount
  namespace only): no font message, and the window's text drawn in that
  font's family at 30 pixels, measured on screen.

The second and third worlds run in child processes of this script (the
AT-SPI library keeps the first accessibility bus it met for the life of a
process).
'''

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestrune_harness import (CJK_FONT, SAMPLE_FONT, Scenario, check, ink_box, rendered_text_size,  # noqa: E402
                              run, wait_for)

TITLE = 'Bluetooth Scanner'
DEJAVU = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'
HEADING = 'Paired Devices'


def window_checks(w):
    '''The top-level X window: title, no frame, maximised.'''
    ids = wait_for(lambda: w.window_ids(TITLE), 'a mapped window titled %r' % TITLE)
    check(len(ids) == 1, 'one window titled %r expected, found %r' % (TITLE, ids))
    props = w.xprop(ids[0])
    check('WM_NAME(STRING) = "%s"' % TITLE in props, 'window name: ' + props)
    hints = re.search(r'_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (.*)', props)
    check(hints, 'no _MOTIF_WM_HINTS on the window: ' + props)
    values = [v.strip() for v in hints.group(1).split(',')]
    # flags = decorations given, decorations = none: frameless.
    check(values[:3] == ['0x2', '0x1', '0x0'], 'not frameless: _MOTIF_WM_HINTS = ' + hints.group(1))
    state = re.search(r'_NET_WM_STATE\(ATOM\) = (.*)', props)
    check(state, 'no _NET_WM_STATE on the window: ' + props)
    atoms = {a.strip() for a in state.group(1).split(',')}
    check({'_NET_WM_STATE_MAXIMIZED_HORZ', '_NET_WM_STATE_MAXIMIZED_VERT'} <= atoms,
          'not maximised: _NET_WM_STATE = ' + state.group(1))


def first_records(w, count=2):
    '''The first records, which the start-up itself writes.'''
    wait_for(lambda: len(w.syslog.raw()) >= count, '%d syslog records' % count)
    return w.syslog.records()


def tool_checks(w):
    tool = wait_for(w.tool_child, 'bluetoothctl running as the program\'s child')
    with open('/proc/%d/cmdline' % tool, 'rb') as f:
        argv0 = f.read().split(b'\0')[0]
    check(argv0 == b'/usr/bin/bluetoothctl', 'the child is %r, not /usr/bin/bluetoothctl' % argv0)
    agent = wait_for(lambda: str(w.mock('GetDefaultAgent')), 'an agent registered with the simulation')
    replies = w.agent_replies()
    check(any(r.startswith('RegisterAgent %s ' % agent) for r in replies),
          'the agent %s was not registered through RegisterAgent: %r' % (agent, replies))
    return tool


def quit_checks(w, tool):
    w.click(w.find('push button', 'Quit'))
    status = w.wait_exit()
    check(status == 0, 'Quit ended the program with status %r' % status)
    st = wait_for(lambda: w.process_gone(tool), 'bluetoothctl to end with the program')
    check(st, 'bluetoothctl is left behind')


def label_ink(w, name):
    label = w.find('label', name)
    box = w.extents(label)
    image = w.screenshot()
    ink = ink_box(image, box)
    check(ink is not None, 'no text on screen inside the %r label at %r' % (name, box))
    return ink[2], ink[3]


def close_to(size, ref, slack=3):
    return abs(size[0] - ref[0]) <= slack and abs(size[1] - ref[1]) <= slack


def without_font():
    with Scenario('startup') as w:
        w.start_program()
        window_checks(w)

        records = first_records(w, 3)
        identity = os.path.basename(os.environ['KESTRUNE_BINARY'])
        expected = ['(debug): kestrune main ', '(debug): Cannot open font otf',
                    '(debug): Using the installed font "Noto Sans CJK SC"']
        for record, text in zip(records, expected):
            check(record.text == text, 'record %r, expected text %r' % (record, text))
            check(record.priority == 15, 'record %r not at LOG_USER|LOG_DEBUG (15)' % (record,))
            check(record.identity == identity, 'record %r not under the name %r' % (record, identity))
            check(record.pid is None, 'record %r carries a process id' % (record,))

        tool = tool_checks(w)

        # What a user reads.
        dialog = w.find('dialog', TITLE)
        for heading in ('Paired Devices', 'Available Devices'):
            w.find('label', heading, root=dialog)
        w.find('panel', 'Local Device', root=dialog)
        w.find('label', 'Local Bluetooth Device name:  kestrune-e2e', root=dialog)
        power = w.find('check box', 'Bluetooth Powered On', root=dialog)
        discoverable = w.find('check box', 'Discoverable', root=dialog)
        # The simulated adapter is powered and not discoverable; the form's
        # own default has both boxes checked, so this is the mirror at work.
        check(w.has_state(power, 'checked'), 'power box unchecked for a powered adapter')
        check(not w.has_state(discoverable, 'checked'), 'discoverable box checked for a hidden adapter')
        for box in (power, discoverable):
            check(w.has_state(box, 'enabled'), '%r disabled on a powered adapter' % box.get_name())
        for name in ('Scan', 'Clear', 'Quit'):
            check(w.has_state(w.find('push button', name, root=dialog), 'enabled'), name + ' disabled')
        lists = w.find_all('list', root=dialog)
        check(len(lists) == 2, 'two device lists expected, found %d' % len(lists))
        for lst in lists:
            check(w.item_texts(lst) == [], 'a list is not empty at start: %r' % w.item_texts(lst))

        # The same design from Debian's Noto Sans CJK, at 30 pixels. Qt
        # places this font's glyphs at fractional advances where FreeType's
        # own drawing rounds each one, so the width may fall short by a few
        # per cent; the height is the font's.
        drawn = label_ink(w, HEADING)
        reference = rendered_text_size(CJK_FONT, 30, HEADING)
        check(abs(drawn[0] - reference[0]) <= reference[0] * 0.04 and abs(drawn[1] - reference[1]) <= 1,
              'heading drawn %r, Noto Sans CJK at 30 px draws %r' % (drawn, reference))
        for what, size in {'Noto Sans CJK at 26 px': rendered_text_size(CJK_FONT, 26, HEADING),
                           'DejaVu Sans at 30 px': rendered_text_size(DEJAVU, 30, HEADING)}.items():
            check(abs(drawn[0] - size[0]) > abs(drawn[0] - reference[0]),
                  'heading drawn %r is as close to %s %r as to Noto Sans CJK at 30 px %r'
                  % (drawn, what, size, reference))

        quit_checks(w, tool)
        w.check_quiet()


def with_font():
    with Scenario('startup-font', font=True) as w:
        w.start_program()
        window_checks(w)
        w.find('label', HEADING)
        records = first_records(w)
        check(records[0].text == '(debug): kestrune main ', 'first record %r' % (records[0],))
        tool = tool_checks(w)

        # The heading's text on screen against FreeType's own drawing of the
        # same words: the font's family at 30 px fits, its neighbours do not.
        drawn = label_ink(w, HEADING)
        reference = rendered_text_size(SAMPLE_FONT, 30, HEADING)
        check(close_to(drawn, reference, slack=2),
              'heading drawn %r, the font at 30 px draws %r' % (drawn, reference))
        others = {
            'the font at 28 px': rendered_text_size(SAMPLE_FONT, 28, HEADING),
            'the font at 32 px': rendered_text_size(SAMPLE_FONT, 32, HEADING),
            'DejaVu Sans at 30 px': rendered_text_size(DEJAVU, 30, HEADING),
        }
        for what, size in others.items():
            check(abs(drawn[0] - size[0]) > abs(drawn[0] - reference[0]),
                  'heading drawn %r is as close to %s %r as to the font at 30 px %r'
                  % (drawn, what, size, reference))

        quit_checks(w, tool)
        check(not any('Cannot open font otf' in r for r in w.syslog.raw()),
              'the font was there, yet: Cannot open font otf')
        w.check_quiet()


def without_any_cjk_font():
    '''No font file and fontconfig knows only DejaVu: Qt's default font.'''
    with Scenario('startup-nocjk') as w:
        config = os.path.join(w.tmp, 'fonts.conf')
        with open(config, 'w') as f:
            f.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig>'
                    '<dir>%s</dir><cachedir>%s</cachedir></fontconfig>\n'
                    % (os.path.dirname(DEJAVU), os.path.join(w.tmp, 'fontconfig-cache')))
        w.start_program(extra_env={'FONTCONFIG_FILE': config})
        window_checks(w)
        drawn = label_ink(w, HEADING)
        records = first_records(w)
        check(records[1].text == '(debug): Cannot open font otf', 'second record %r' % (records[1],))
        for what, size in {'Noto Sans CJK at 30 px': rendered_text_size(CJK_FONT, 30, HEADING),
                           'DejaVu Sans at 30 px': rendered_text_size(DEJAVU, 30, HEADING)}.items():
            check(not close_to(drawn, size), 'with no CJK font the heading is drawn %r, like %s %r'
                  % (drawn, what, size))
        check(not any('Using the installed font' in r for r in w.syslog.raw()),
              'a fallback font was named with none installed: %r' % w.syslog.raw())
        quit_checks(w, tool_checks(w))


def main():
    children = {'--font': with_font, '--no-cjk': without_any_cjk_font}
    if sys.argv[1:2] and sys.argv[1] in children:
        children[sys.argv[1]]()
        return
    runs = {flag: subprocess.Popen([sys.executable, os.path.abspath(__file__), flag]) for flag in children}
    try:
        without_font()
    finally:
        statuses = {flag: run.wait() for flag, run in runs.items()}
    check(not any(statuses.values()), 'a run of its own failed: %r' % statuses)


if __name__ == '__main__':
    run(main)
