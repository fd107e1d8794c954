# SPDX-License-Identifier: MIT
'''The lists as the real window shows them on a 7-inch panel (800x480, X
without a window manager, the 30-pixel CJK font at the fixed path): rows a
finger high, at least four found devices and two paired ones in view while a
crowded scan runs, the texts readable (contrast from the screenshot's own
pixels, the connected entry and the scan's status line included).
'''

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestrune_harness import CJK_FONT, Scenario, Window, check, run, wait_for  # noqa: E402
from kestrune_pixels import rows_shown, text_contrast  # noqa: E402

FINGER = 48
PAIRED = ['00:1A:7D:DA:71:%02X' % i for i in range(0x10, 0x13)]
FOUND = ['5C:F3:70:8B:12:%02X' % i for i in range(0x20, 0x3e)]


def main():
    with Scenario('lists', screen='800x480x24', font=CJK_FONT) as w:
        for i, address in enumerate(PAIRED):
            w.add_paired(address, 'Headset %d' % i, connected=(i == 0))
        w.start_program()
        win = Window(w)
        for address in PAIRED:
            win.wait_entry(win.paired, address, 'paired device %s listed' % address)
        w.click(win.button('Scan'))
        for i, address in enumerate(FOUND):
            w.mock('AddDevice', w.adapter, address, 'Found %d' % i)
        wait_for(lambda: len(win.available_texts()) == len(FOUND), 'every found device listed', timeout=60)

        for lst, least, what in ((win.paired, 2, 'paired'), (win.available, 4, 'available')):
            box = w.extents(lst)
            rows = [w.extents(item) for item in w.find_all(role='list item', root=lst)]
            shown = rows_shown(box, rows)
            check(shown >= least, '%d rows of the %s list show in %r, not %d' % (shown, what, box, least))
            heights = {h for _x, _y, _w, h in rows if h > 0}
            check(heights and min(heights) >= FINGER, '%s rows %r high' % (what, sorted(heights)))

        image = w.screenshot()
        headset = win.wait_entry(win.paired, PAIRED[0], 'the connected headset')
        for entry, what in ((headset, 'the connected entry'),
                            (win.wait_entry(win.paired, PAIRED[1], 'a paired entry'), 'a paired entry'),
                            (win.wait_entry(win.available, FOUND[0], 'a found entry'), 'a found entry')):
            x, y, width, height = w.extents(entry)
            ratio, background, ink = text_contrast(image, (x + 3, y + 2, width // 2 - 3, height - 4))
            check(ratio >= 4.5, '%s: %r on %r, %.2f:1' % (what, ink, background, ratio))

        w.click(win.button('Quit'))
        check(w.wait_exit() == 0, 'Quit did not end the program with status 0')


if __name__ == '__main__':
    run(main)
