# SPDX-License-Identifier: MIT
'''Device names that try to pass for something else, in the real window.

Paired devices whose names hold a line break and a second entry, a
right-to-left override, isolates, a zero-width space, Hangul fillers, an
address and a homoglyph of the paired Kitchen Speaker: each name reaches the
list's model as sent (the log of a double-click on it shows the very text),
and each is listed as one entry on one line of text, told to assistive
technology as drawn: its invisible characters shown, a blank name as
"(no name)". The question of a device whose name imitates the speaker's
warns of it and names the speaker.
'''

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestrune_harness import Scenario, Window, check, stays, text_rows, wait_for  # noqa: E402
from kestrune_harness import run  # noqa: E402

SCREEN = (800, 480)
KITCHEN = '00:1A:7D:DA:71:13'
PASSKEY = 314159

# address: (name as sent, what the entry is told as after the address)
HOSTILE = {
    '5C:F3:70:8B:12:01': ('Phone\n%s Kitchen Speaker' % KITCHEN, 'Phone\u240a%s Kitchen Speaker' % KITCHEN),
    '5C:F3:70:8B:12:02': ('\u202e31:17:AD:D7:A1:00', '<U+202E>31:17:AD:D7:A1:00'),
    '5C:F3:70:8B:12:03': ('\u2066a\u2067b\u2068c\u2069', '<U+2066>a<U+2067>b<U+2068>c<U+2069>'),
    '5C:F3:70:8B:12:04': ('Kitchen\u200b Speaker', 'Kitchen<U+200B> Speaker'),
    '5C:F3:70:8B:12:05': ('\u3164\u3164\u3164', '(no name)'),
}
# Lookalikes need no marks: their warning comes with their question.
HOMOGLYPH = ('5C:F3:70:8B:12:06', 'Kit\u0441hen Speaker')
ADDRESS_NAME = ('5C:F3:70:8B:12:07', KITCHEN)


def debug_escaped(text):
    '''A name as the debug stream writes it into the log.'''
    out = ''
    for c in text:
        if c == '\n':
            out += '\\n'
        elif c in '"\\':
            out += '\\' + c
        elif not c.isprintable():
            out += '\\u%04X' % ord(c)
        else:
            out += c
    return out


def main():
    with Scenario('devicetext', screen='%dx%dx24' % SCREEN, plain_font=True) as w:
        w.add_paired(KITCHEN, 'Kitchen Speaker', connected=False)
        for address, (name, _told) in HOSTILE.items():
            w.add_paired(address, name, connected=False)
        for address, name in (HOMOGLYPH, ADDRESS_NAME):
            w.add_paired(address, name, connected=False)
        w.mock('SetPairingPasskey', PASSKEY)
        w.start_program()
        win = Window(w)
        wait_for(lambda: len(win.paired_texts()) == 3 + len(HOSTILE), 'every paired device listed')

        # Told as drawn: one entry per device, its address first, the name's
        # invisible characters shown.
        texts = win.paired_texts()
        for address, (_name, told) in HOSTILE.items():
            expected = address + ' ' + told
            check(expected in texts, '%r not among %r' % (expected, texts))
        check(not any('\n' in t or '\u202e' in t or '\u200b' in t or '\u3164' in t for t in texts),
              'an entry is told with its raw characters: %r' % texts)
        check(KITCHEN + ' Kitchen Speaker' in texts, 'the real speaker is not listed plainly: %r' % texts)

        # Drawn: every entry one line of text, no taller than a plain one.
        entries = {}
        for i in range(win.paired.get_child_count()):
            child = win.paired.get_child_at_index(i)
            if child is not None and child.get_role_name() == 'list item':
                entries[child.get_name()[:17]] = child
        heights = {address: w.extents(entry)[3] for address, entry in entries.items()}
        check(len(set(heights.values())) == 1, 'entries of different heights: %r' % heights)
        image = w.screenshot()
        # The entries in view (the list scrolls the others under a finger).
        lx, ly, lw, lh = w.extents(win.paired)
        measured = 0
        for address, entry in entries.items():
            x, y, width, height = w.extents(entry)
            if y < ly or y + height > ly + lh:
                continue
            measured += 1
            rows = text_rows(image, (x, y, width, height))
            check(len(rows) == 1, 'the entry of %s is drawn as %d rows of text' % (address, len(rows)))
        check(measured >= 2, 'only %d entries in view' % measured)

        # The positive control: the attack reached the list's model as sent.
        forged = '5C:F3:70:8B:12:01'
        w.click(entries[forged], count=2)
        wait_for(lambda: w.popup_menu(), 'the menu of the forged entry')
        record = 'void BtScannerDialog::displayPairedDialog(QListWidgetItem*) "%s %s"' % (
            forged, debug_escaped(HOSTILE[forged][0]))
        wait_for(lambda: any(record in r.text for r in w.syslog.records()),
                 'the raw entry text in the log')
        w.xdotool('key', 'Escape')
        wait_for(lambda: w.popup_menu() is None, 'the menu to close')

        # The homoglyph asks: its question names the speaker it imitates.
        w.mock('AskConfirmation', w.adapter, HOMOGLYPH[0])
        label = w.find('label', showing=True, pred=lambda acc: 'looks like that of' in (acc.get_name() or ''))
        text = label.get_name()
        check('Kitchen Speaker' in text and KITCHEN in text, 'the warning names no speaker: %r' % text)
        origin = w.find('label', showing=True, pred=lambda acc: 'started this pairing itself' in (acc.get_name() or ''))
        check(origin is not None, 'the question does not say who started it')
        _text, _yes, no = win.question('%06d' % PASSKEY)
        wait_for(lambda: w.has_state(no, 'enabled'), 'No to take presses')
        w.click(no)
        wait_for(win.no_question, 'the question to close')

        # A name that is the speaker's address.
        w.mock('AskConfirmation', w.adapter, ADDRESS_NAME[0])
        label = w.find('label', showing=True, pred=lambda acc: 'is the address of' in (acc.get_name() or ''))
        check('Kitchen Speaker' in label.get_name(), 'the warning names no speaker: %r' % label.get_name())
        _text, _yes, no = win.question('%06d' % PASSKEY)
        wait_for(lambda: w.has_state(no, 'enabled'), 'No to take presses')
        w.click(no)
        wait_for(win.no_question, 'the question to close')
        stays(lambda: w.popup_menu() is None, 'a menu opened')

        win.quit(codes=['%06d' % PASSKEY])


if __name__ == '__main__':
    run(main)
