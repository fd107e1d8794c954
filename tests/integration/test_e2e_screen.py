# SPDX-License-Identifier: MIT
'''The real window on the screens of real devices, in the device's font.

Each world has the 30-pixel font at the fixed font path (an OpenType CJK
font, inside the world's mount namespace only):
- X without a window manager, at 800x480 (the common 7-inch panel) in that
  font and in Qt's default, and at 1280x800: the window's geometry is the
  screen's; every widget lies inside it; a passkey question that BlueZ asks
  lies inside it with its buttons (in the 30-pixel font at 800x480 the
  questions are test_e2e_overlay's, found in the screen's own pixels).
- weston's headless backend with kiosk-shell at 800x480: the program stays
  up (a surface larger than the configured full-screen state would get it
  killed) and its window is the whole output.

Each world runs in a child process of this script (the AT-SPI library keeps
the first accessibility bus it met for the life of a process).
'''

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestrune_harness import (CJK_FONT, Scenario, Window, WestonWorld, check, run,  # noqa: E402
                              stays, wait_for)

TITLE = 'Bluetooth Scanner'
REMOTE = '5C:F3:70:8B:12:9A'
HEADSET = '00:1A:7D:DA:71:13'
PASSKEY = 314159
# Room a finger needs: buttons at least this tall.
FINGER = 48


def inside(box, area):
    x, y, w, h = box
    ax, ay, aw, ah = area
    return w > 0 and h > 0 and x >= ax and y >= ay and x + w <= ax + aw and y + h <= ay + ah


def widgets_inside(w, root, area):
    '''Every widget on screen under root lies inside area.'''
    nodes = w.find_all(showing=True, root=root)
    check(len(nodes) > 10, 'only %d widgets on screen' % len(nodes))
    for node in nodes:
        if node.get_role_name() in ('list item', 'scroll bar'):
            continue
        box = w.extents(node)
        check(inside(box, area), '%s %r at %r lies outside %r' % (node.get_role_name(), node.get_name(), box, area))


def on_x(size, font, question):
    width, height = (int(v) for v in size.split('x'))
    screen = (0, 0, width, height)
    with Scenario('screen-' + size, screen=size + 'x24', font=font and CJK_FONT) as w:
        w.add_paired(HEADSET, 'Headset with a rather long name that needs more room than any '
                     'seven-inch panel has to offer, and then some more')
        w.mock('AddDevice', w.adapter, REMOTE, 'Somebody else')
        w.mock('SetPairingPasskey', PASSKEY)
        w.start_program()
        win = Window(w)
        ids = wait_for(lambda: w.window_ids(TITLE), 'a mapped window titled %r' % TITLE)
        wait_for(lambda: w.window_geometry(ids[0]) == screen, 'the window to fill the %s screen' % size)
        check(w.extents(win.dialog) == screen, 'the dialog lies at %r' % (w.extents(win.dialog),))
        # Paired devices are there from the start, before any Scan.
        win.wait_entry(win.paired, HEADSET, 'the paired headset listed at start')
        widgets_inside(w, win.dialog, screen)
        for name in ('Scan', 'Clear', 'Quit'):
            check(w.extents(win.button(name))[3] >= FINGER, '%s is not finger-sized: %r'
                  % (name, w.extents(win.button(name))))

        if question:
            wait_for(lambda: str(w.mock('GetDefaultAgent')) == '/org/kestrune/agent', 'the program\'s agent')
            w.mock('AskConfirmation', w.adapter, REMOTE)
            _text, yes, no = win.question('%06d' % PASSKEY)
            for button in (yes, no):
                box = w.extents(button)
                check(inside(box, screen), 'the question\'s %r button at %r lies outside the screen'
                      % (button.get_name(), box))
            wait_for(lambda: w.has_state(no, 'enabled'), 'the question to take presses')
            w.click(no)
            wait_for(win.no_question, 'the question to close')

        w.click(win.button('Quit'))
        check(w.wait_exit() == 0, 'Quit did not end the program with status 0')
        w.check_quiet()


def on_weston():
    with WestonWorld('screen-weston', size='800x480', font=CJK_FONT) as world:
        world.start_program()
        win = Window(world)
        wait_for(lambda: world.extents(win.dialog)[2:] == (800, 480), 'the window to fill weston\'s output')
        # weston kills a client whose surface outgrows the full-screen state
        # it configured, within a second or two of the first frame.
        stays(lambda: world.proc.poll() is None, 'the program was ended under weston', window=3)
        widgets_inside(world, win.dialog, (0, 0, 800, 480))
        # No pointer to move under weston: Quit through AT-SPI.
        win.button('Quit').do_action(0)
        check(world.wait_exit() == 0, 'Quit did not end the program with status 0')
        # libwayland prints a protocol error the compositor sent on stderr.
        world.check_quiet()


def main():
    if sys.argv[1:2] == ['--x']:
        size, font, question = sys.argv[2:5]
        on_x(size, font == 'cjk', question == 'question')
        return
    if sys.argv[1:] == ['--weston']:
        on_weston()
        return
    runs = [subprocess.Popen([sys.executable, os.path.abspath(__file__)] + args)
            for args in (['--x', '800x480', 'cjk', '-'], ['--x', '800x480', 'default', 'question'],
                         ['--x', '1280x800', 'cjk', 'question'], ['--weston'])]
    statuses = [r.wait() for r in runs]
    check(statuses == [0] * len(runs), 'a screen failed (statuses %r)' % statuses)


if __name__ == '__main__':
    run(main)
