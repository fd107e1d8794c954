# SPDX-License-Identifier: MIT
'''Questions, notices and the device menu, whole on the screen, found in the
screen's own pixels.

The real program, its 30-pixel CJK font at the fixed font path, a style
sheet given on its command line (Qt's -stylesheet) that fills each button
with a colour of its own. For every kind of question BlueZ asks, the
"pairing unavailable" notice, the paired device's menu and the question
Remove Pairing asks, the screen is taken as pixels (ImageMagick's import of
the X screen) and every button of the panel must be there as a whole filled
rectangle a fingertip in size, not touching the screen's edge; then its
answer is clicked where the pixels show it, as a finger would, and the
panel must go.

- X without a window manager at 800x480 (every panel), 1024x600 and
  1920x1080 (a question);
- weston's kiosk-shell at 800x480 (every panel), in English and in zh_CN,
  and its desktop-shell,
  whose panel leaves the window 800x448 (the questions; weston ends a client
  whose surface does not match the maximised size it configured), through
  weston's x11 backend in an Xvfb of that size: real Wayland with a seat,
  the Xvfb's screen being weston's output, so its pixels are what weston
  shows.

On each screen the lists keep their rows: a finger high, two of the three
paired devices in view (one where desktop-shell leaves 800x448) and room
for four found ones.

KESTRUNE_SCREENSHOT_DIR, when set, keeps a PNG of every panel there. Each
world runs in a child process (AT-SPI keeps the first accessibility bus a
process meets).
'''

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestrune_harness import (CJK_FONT, Failure, Scenario, Window, WestonWorld, button_stylesheet,  # noqa: E402
                              check, colour_box, distinct_colours, run, wait_for, whole_buttons)
from kestrune_pixels import rows_shown  # noqa: E402

REMOTE = '5C:F3:70:8B:12:9A'
HEADSET = '00:1A:7D:DA:71:13'
# Paired besides the headset, listed after it.
MORE_PAIRED = ['00:1A:7D:DA:71:14', '00:1A:7D:DA:71:15']
FINGER = 48
PASSKEY = 314159
KEYPAD = ['digit%d' % d for d in range(10)] + ['erase', 'ok', 'cancel']
NAMES = ['yes', 'no', 'close', 'connect', 'disconnect', 'removePairing', 'pair'] + KEYPAD
COLOURS = distinct_colours(NAMES)

# name, the simulation's call after (adapter, address), the buttons, the one
# that closes it.
QUESTIONS = [
    ('confirmation', 'AskConfirmation', (), ['no', 'yes'], 'no'),
    ('authorization', 'AskAuthorization', (), ['no', 'yes'], 'no'),
    ('service', 'AskAuthorizeService', ('0000110d-0000-1000-8000-00805f9b34fb',), ['no', 'yes'], 'no'),
    ('pin-code', 'AskPinCode', (), KEYPAD, 'cancel'),
    ('passkey', 'AskPasskey', (), KEYPAD, 'cancel'),
    ('pin-code-shown', 'AskDisplayPinCode', ('482913',), ['close'], 'close'),
    ('passkey-shown', 'DisplayPasskey', (PASSKEY, 2), ['close'], 'close'),
]


class Screen:
    '''One world's screen: panels looked for in its pixels.'''

    def __init__(self, world, label):
        self.w = world
        self.label = label

    def shot(self, name):
        out = os.environ.get('KESTRUNE_SCREENSHOT_DIR')
        path = os.path.join(out, '%s-%s.png' % (self.label, name)) if out else None
        return self.w.screenshot(path)

    def panel(self, name, buttons):
        '''Waits until every button is on the screen whole; their boxes.'''
        colours = {b: COLOURS[b] for b in buttons}
        last = ['no screenshot taken']

        def whole():
            boxes, wrong = whole_buttons(self.w.screenshot(), colours)
            last[:] = wrong
            return boxes if not wrong else None
        try:
            boxes = wait_for(whole, 'the %s panel whole on the screen' % name, timeout=20)
        except Failure:
            self.shot(name + '-FAILED')
            raise Failure('%s on %s: %s' % (name, self.label, '; '.join(last)))
        self.shot(name)
        return boxes

    def press(self, name, boxes, button):
        '''Clicks the button where the screen shows it, once the panel takes
        presses, until it has gone.'''
        x, y, w, h = boxes[button]
        colour = COLOURS[button]
        time.sleep(0.7)  # a panel takes no press for its first 600 ms
        for _attempt in range(5):
            self.w.click_at(x + w // 2, y + h // 2)
            try:
                return wait_for(lambda: colour_box(self.w.screenshot(), colour) is None or None,
                                '%s to close' % name, timeout=2)
            except Failure:
                continue
        raise Failure('%s on %s did not close when %s was pressed' % (name, self.label, button))


def lists_rows(w, win, label, paired_least, available_least):
    '''The lists' rows as the window lays them out once a scan has found a
    device: a finger high, at least paired_least paired rows whole in view,
    and room in the available list for available_least rows.'''
    rows = [w.extents(item) for item in w.find_all(role='list item', root=win.paired)]
    heights = sorted({h for _x, _y, _w, h in rows if h > 0})
    check(heights and heights[0] >= FINGER, '%s: paired rows %r high' % (label, heights))
    box = w.extents(win.paired)
    shown = rows_shown(box, rows)
    check(shown >= paired_least, '%s: %d paired rows show in %r, not %d' % (label, shown, box, paired_least))
    box = w.extents(win.available)
    found = [w.extents(item) for item in w.find_all(role='list item', root=win.available)]
    check(rows_shown(box, found) == len(found) == 1, '%s: the found device %r not whole in %r' % (label, found, box))
    # (The list's frame, a pixel or two, is far thinner than a row.)
    room = box[3] // found[0][3]
    check(room >= available_least, '%s: the available list %r has room for %d rows of %d, not %d'
          % (label, box, room, heights[-1], available_least))


def walk(w, label, questions, menus=True, rows=(2, 4)):
    screen = Screen(w, label)
    win = Window(w)
    for address in [HEADSET] + MORE_PAIRED:
        win.wait_entry(win.paired, address, 'the paired device %s listed at start' % address)
    # A scan finds the remote device, and is stopped.
    win.button('Scan').do_action(0)
    win.wait_entry(win.available, REMOTE, 'the remote device found')
    win.button('Stop').do_action(0)
    win.button('Scan')
    lists_rows(w, win, label, *rows)
    screen.shot('lists')
    wait_for(lambda: str(w.mock('GetDefaultAgent')) == '/org/kestrune/agent', 'the program\'s agent')
    for name, method, args, buttons, answer in questions:
        w.mock(method, w.adapter, REMOTE, *args)
        boxes = screen.panel(name, buttons)
        screen.press(name, boxes, answer)
    if not menus:
        return win

    # The paired headset's menu (it is connected: Disconnect), then the
    # question Remove Pairing asks, answered No.
    entry = win.wait_entry(win.paired, HEADSET, 'the paired headset')
    w.click(entry, count=2)
    boxes = screen.panel('paired-menu', ['disconnect', 'removePairing', 'cancel'])
    check('connect' not in whole_buttons(w.screenshot(), {'connect': COLOURS['connect']})[0],
          'the menu of a connected device offers connect')
    screen.press('paired-menu', boxes, 'removePairing')
    boxes = screen.panel('remove-pairing', ['no', 'yes'])
    screen.press('remove-pairing', boxes, 'no')
    check(w.device_prop(HEADSET, 'Paired'), 'No to Remove Pairing unpaired the headset')

    # Without the program's agent a double-tap pairs nothing: a notice says
    # so.
    w.mock('ReleaseAgents')
    entry = win.wait_entry(win.available, REMOTE, 'the remote device found')
    w.click(entry, count=2)
    boxes = screen.panel('pairing-unavailable', ['ok'])
    screen.press('pairing-unavailable', boxes, 'ok')
    return win


def prepare(w):
    w.add_paired(HEADSET, 'Headset')
    for i, address in enumerate(MORE_PAIRED):
        w.add_paired(address, 'Speaker %d' % i, connected=False)
    w.mock('AddDevice', w.adapter, REMOTE, 'My Phone')
    w.mock('SetPairingPasskey', PASSKEY)
    sheet = os.path.join(w.tmp, 'buttons.qss')
    with open(sheet, 'w') as f:
        f.write(button_stylesheet(COLOURS))
    return ['-stylesheet', sheet]


def on_x(size, every):
    label = 'x-' + size
    with Scenario('ov-x-' + size, screen=size + 'x24', font=CJK_FONT) as w:
        w.start_program(args=prepare(w))
        win = walk(w, label, QUESTIONS if every else QUESTIONS[:1], menus=every)
        win.quit(codes=['%06d' % PASSKEY])


def on_weston(size, shell, lang):
    label = 'weston-%s-%s%s' % (shell, size, '-' + lang.split('.')[0] if lang else '')
    # A short name: the buses' sockets lie in the world's directory, and a
    # socket's path has room for 107 bytes.
    with WestonWorld('ov-' + shell, size=size, shell=shell + '-shell.so', backend='x11', font=CJK_FONT,
                     lang=lang) as world:
        world.start_program(args=prepare(world))
        # Under desktop-shell the window lies below its panel, where AT-SPI
        # cannot say: there only the questions, which the pixels alone find
        # and press. Its 800x448 keeps a paired row and the found ones'.
        win = walk(world, label, QUESTIONS, menus=shell == 'kiosk', rows=(2, 4) if shell == 'kiosk' else (1, 4))
        win.button('Quit').do_action(0)
        check(world.wait_exit() == 0, 'Quit did not end the program with status 0')


def main():
    if sys.argv[1:2] == ['--x']:
        on_x(sys.argv[2], sys.argv[3] == 'every')
        return
    if sys.argv[1:2] == ['--weston']:
        on_weston(sys.argv[2], sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else None)
        return
    runs = [subprocess.Popen([sys.executable, os.path.abspath(__file__)] + args)
            for args in (['--x', '800x480', 'every'], ['--x', '1024x600', 'one'], ['--x', '1920x1080', 'one'],
                         ['--weston', '800x480', 'kiosk'], ['--weston', '800x480', 'kiosk', 'zh_CN.UTF-8'],
                         ['--weston', '800x480', 'desktop'])]
    statuses = [r.wait() for r in runs]
    check(statuses == [0] * len(runs), 'a screen failed (statuses %r)' % statuses)


if __name__ == '__main__':
    run(main)
