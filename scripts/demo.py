#!/usr/bin/python3
# SPDX-License-Identifier: MIT
'''Try kestrune without Bluetooth hardware (started by scripts/demo, which
installs what it needs first).

  scripts/demo                    with $DISPLAY: opens the window on it
  scripts/demo --screenshot FILE  under a private Xvfb: walks one pairing
                                  by itself and saves the screen, with the
                                  pairing question open, as FILE
  --size WxH                      the private screen's size (default 800x480,
                                  the common 7-inch panel)
  --font FILE                     the font at the program's fixed font path
                                  (default with --screenshot: an OpenType CJK
                                  font, as on the device; needs root)

The real program and the real bluetoothctl run against a simulated BlueZ
(python-dbusmock with tests/integration/bluez_sim.py) on a private bus, with
an adapter called "kestrune-demo" and these devices:

- "Demo Headset": paired and connected (listed under Paired Devices, green);
- "Demo Phone": asks to confirm the passkey 314159 when you pair it
  (double-click it under Available Devices, then Yes);
- a device with no name;
- a few more that come into range a moment after you press Scan.

Paired entries open their menu on a double-click: connect, disconnect,
Remove Pairing, cancel. Without $DISPLAY the demo behaves as with
--screenshot kestrune-demo.png. Everything the demo started stops when the
window is closed with Quit, or on Ctrl-C. The program is built first (cmake
into build/) when it is missing or out of date.
'''

import os
import signal
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'integration'))

from kestrune_harness import CJK_FONT, Failure, Window, World, is_green, wait_for  # noqa: E402

ADAPTER_NAME = 'kestrune-demo'
HEADSET = ('00:1A:7D:DA:71:13', 'Demo Headset', 2360324)
PHONE = ('11:22:33:44:55:66', 'Demo Phone')
NAMELESS = '7C:2E:0D:11:A0:5B'
LATER = [
    ('F4:5C:89:AB:10:01', 'Living Room Speaker'),
    ('D0:03:4B:22:7E:90', 'Fitness Band'),
    ('C8:69:CD:45:3A:17', 'Car Kit'),
]


def build():
    '''Installs what the demo needs (scripts/packages, as scripts/test
    does) and builds the program into build/ when it is missing or out of
    date. Returns the program's path, or None once it has said what is
    wrong.'''
    if subprocess.run([os.path.join(ROOT, 'scripts', 'packages'), 'demo']).returncode != 0:
        return None
    build_dir = os.path.join(ROOT, 'build')
    steps = [['cmake', '--build', build_dir, '--target', 'kestrune', '-j', str(os.cpu_count() or 2)]]
    if not os.path.exists(os.path.join(build_dir, 'CMakeCache.txt')):
        steps.insert(0, ['cmake', '-S', ROOT, '-B', build_dir])
    for step in steps:
        r = subprocess.run(step, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if r.returncode != 0:
            print('kestrune demo: building the program failed (%s); its last lines:\n%s'
                  % (' '.join(step), '\n'.join(r.stdout.splitlines()[-20:])), file=sys.stderr)
            return None
    return os.path.join(build_dir, 'src', 'kestrune')


def populate(world):
    address, name, device_class = HEADSET
    world.add_paired(address, name, device_class=device_class)
    world.mock('AddDevice', world.adapter, PHONE[0], PHONE[1])
    world.mock('AddDevice', world.adapter, NAMELESS, '')


class LateArrivals(threading.Thread):
    '''Brings the LATER devices into range once the first scan runs.'''

    def __init__(self, world):
        super().__init__(daemon=True)
        self.world = world
        self.stop = threading.Event()

    def run(self):
        import dbus
        bus = dbus.bus.BusConnection(self.world.env['DBUS_SYSTEM_BUS_ADDRESS'])
        adapter = dbus.Interface(bus.get_object('org.bluez', '/org/bluez/' + self.world.adapter),
                                 dbus.PROPERTIES_IFACE)
        mock = dbus.Interface(bus.get_object('org.bluez', '/org/bluez'), 'org.bluez.Mock')
        try:
            while not self.stop.wait(0.2):
                if adapter.Get('org.bluez.Adapter1', 'Discovering'):
                    break
            for address, name in LATER:
                if self.stop.wait(0.8):
                    return
                mock.AddDevice(self.world.adapter, address, name)
        except dbus.exceptions.DBusException:
            pass  # the simulation went away: the demo is ending


def bring_into_view(world, lst, entry):
    '''Drags the list up, as a finger would, until entry shows whole.'''
    def shown():
        x, y, w, h = world.extents(lst)
        ex, ey, ew, eh = world.extents(entry)
        return ey >= y and ey + eh <= y + h
    x, y, w, h = world.extents(lst)
    for _ in range(10):
        if shown():
            return
        world.move_pointer(x + w // 2, y + h - 4)
        world.xdotool('mousedown', 1)
        for step in range(1, 9):
            world.xdotool('mousemove', x + w // 2, y + h - 4 - step * (h // 2) // 8)
        world.xdotool('mouseup', 1)
        time.sleep(1.5)  # the list comes to rest
    wait_for(shown, 'the entry to scroll into view')


def walk(world, screenshot):
    '''One pairing, clicked through the window, then a picture of it.'''
    win = Window(world)
    world.click(win.button('Scan'))
    win.wait_entry(win.paired, HEADSET[0], 'the headset under Paired Devices')
    for address, _name in LATER:
        win.wait_entry(win.available, address, 'a device coming into range')
    phone = win.wait_entry(win.available, PHONE[0], 'the phone under Available Devices')
    world.click(phone, count=2)
    _text, yes, _no = win.question('314159')
    # A new question takes no press in its first moments.
    wait_for(lambda: world.has_state(yes, 'enabled'), 'the question to take presses')
    # The screen as the user sees it now: the question over the window.
    subprocess.run(['import', '-display', world.display, '-window', 'root', screenshot],
                   env=world.env, check=True)
    world.click(yes)
    paired_phone = win.wait_entry(win.paired, PHONE[0], 'the phone under Paired Devices')
    bring_into_view(world, win.paired, paired_phone)
    win.menu_choice(paired_phone, 'connect')
    wait_for(lambda: bool(world.device_prop(PHONE[0], 'Connected')), 'the phone to connect')
    win.menu_choice(paired_phone, 'cancel')
    wait_for(lambda: is_green(win.entry_colour(paired_phone)), 'the phone drawn in green')
    world.click(win.button('Quit'))
    return world.wait_exit()


def parse(argv):
    '''(screenshot, size, font) from the command line, or None.'''
    options = {'--screenshot': None, '--size': '800x480', '--font': None}
    while argv:
        if len(argv) < 2 or argv[0] not in options:
            return None
        options[argv[0]] = argv[1]
        argv = argv[2:]
    size = options['--size']
    parts = size.split('x')
    if len(parts) != 2 or not all(p.isdigit() for p in parts) or int(parts[0]) < 1 or int(parts[1]) < 1:
        return None
    screenshot = options['--screenshot'] and os.path.abspath(options['--screenshot'])
    font = options['--font'] and os.path.abspath(options['--font'])
    if font is not None and not os.path.isfile(font):
        return None
    return screenshot, size, font


def main(argv):
    parsed = parse(argv)
    if parsed is None:
        sys.stderr.write(__doc__)
        return 2
    screenshot, size, font = parsed
    display = os.environ.get('DISPLAY')
    if screenshot is None and not display:
        screenshot = os.path.abspath('kestrune-demo.png')

    binary = build()
    if binary is None:
        return 1
    headless = screenshot is not None
    if font is None and headless:
        font = CJK_FONT

    def stop(_signum, _frame):
        raise KeyboardInterrupt
    # SIGINT too: a demo started in the background inherits it ignored.
    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, stop)

    world = World('demo', alias=ADAPTER_NAME, display=None if headless else display,
                  namespace=headless and os.geteuid() == 0, screen=size + 'x24',
                  font=font if headless and os.geteuid() == 0 else False)
    arrivals = None
    try:
        world.start()
        populate(world)
        arrivals = LateArrivals(world)
        arrivals.start()
        world.start_program(binary)
        if headless:
            status = walk(world, screenshot)
            print('kestrune demo: walked one pairing; screenshot in %s' % screenshot)
        else:
            print('kestrune demo: the window is on %s; Quit or Ctrl-C ends the demo' % display)
            status = world.proc.wait()
        return status
    except KeyboardInterrupt:
        print('\nkestrune demo: stopped')
        return 130
    except Failure as exc:
        print('kestrune demo: %s' % exc, file=sys.stderr)
        details = world.diagnostics()
        if details:
            print(details, file=sys.stderr)
        return 1
    finally:
        if arrivals is not None:
            arrivals.stop.set()
        world.close()


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
