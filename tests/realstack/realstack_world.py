# SPDX-License-Identifier: MIT
'''The world of one real-stack test, inside the guest that realstack boots.

A GuestWorld is the harness's World (tests/integration) with the real things
in place of the simulation:

- the guest's own system bus (its dbus-daemon, started by the guest's boot
  script) instead of a private one;
- BlueZ's emulator btvirt with two virtual controllers on one virtual radio
  (hci0, the program's, and hci1, "the other device"; le=True makes both
  LE-only), btmon writing a snoop of both, and bluetoothd 5.66 itself with its
  debug log;
- a scripted agent for the other device's user (remote-agent), started by
  the test;
- a mirror of BlueZ's objects kept from its signals (Bluez), so that tests
  wait for a state BlueZ announced rather than read a property once.

Everything a test leaves behind goes to $KESTRUNE_REALSTACK_OUT (the job's
out/ directory, which the host reads back): btmon.snoop, bluetoothd.log,
btvirt.log, syslog-WORLD.txt (the program's records as sent),
WORLD-program.stdout and WORLD-program.stderr, remote-agent.log and any
screenshots.
'''

import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'integration'))
import kestrune_harness as harness  # noqa: E402
from kestrune_harness import Failure, Window, check, is_black, is_green, need, stays  # noqa: E402,F401

# The guest runs under TCG, emulated instruction by instruction: the program,
# Qt's D-Bus round trips, the X server and the accessibility bus share two
# emulated CPUs. Every wait of the harness (its own and the tests') is given
# this many times its time.
SCALE = float(os.environ.get('KESTRUNE_REALSTACK_SCALE', '4'))
_wait_for = harness.wait_for


def wait_for(predicate, what, timeout=harness.DEFAULT_TIMEOUT, interval=0.05):
    return _wait_for(predicate, what, timeout * SCALE, interval)


harness.wait_for = wait_for

OUT = os.environ.get('KESTRUNE_REALSTACK_OUT') or os.getcwd()
SYSTEM_BUS = 'unix:path=/run/dbus/system_bus_socket'
BLUETOOTHD = '/usr/libexec/bluetooth/bluetoothd'
REMOTE_AGENT = os.path.join(HERE, 'remote-agent')
PYTHON = '/usr/bin/python3'
TIMEOUT = 30.0

ADAPTER = 'org.bluez.Adapter1'
DEVICE = 'org.bluez.Device1'


def out_path(name):
    return os.path.join(OUT, name)


class Bluez:
    '''BlueZ's objects as its signals announce them: ObjectManager's
    InterfacesAdded/Removed and PropertiesChanged, on a connection of its
    own whose GLib main loop runs on a thread.'''

    def __init__(self, address=SYSTEM_BUS):
        import dbus
        import dbus.mainloop.glib
        from gi.repository import GLib
        self._dbus = dbus
        self._lock = threading.Lock()
        self._objects = {}
        self._events = []
        self._ready = threading.Event()
        self._GLib = GLib
        # dbus-python dispatches on GLib's default context, which nothing
        # else in a test runs: its loop runs on the watcher's thread.
        self._context = GLib.MainContext.default()
        self._loop = GLib.MainLoop(self._context)
        dbus.mainloop.glib.threads_init()
        self._error = None
        self._thread = threading.Thread(target=self._run, args=(address,), daemon=True)
        self._thread.start()
        check(self._ready.wait(30), 'the watcher of BlueZ\'s signals did not start')
        if self._error:
            raise Failure('cannot watch BlueZ\'s signals: %s' % self._error)

    def _run(self, address):
        dbus = self._dbus
        try:
            loop = dbus.mainloop.glib.DBusGMainLoop()
            self.bus = dbus.bus.BusConnection(address, mainloop=loop)
            self.bus.add_signal_receiver(self._added, 'InterfacesAdded', 'org.freedesktop.DBus.ObjectManager',
                                         'org.bluez')
            self.bus.add_signal_receiver(self._removed, 'InterfacesRemoved',
                                         'org.freedesktop.DBus.ObjectManager', 'org.bluez')
            self.bus.add_signal_receiver(self._changed, 'PropertiesChanged', dbus.PROPERTIES_IFACE, 'org.bluez',
                                         path_keyword='path')
            self.bus.add_signal_receiver(self._owner, 'NameOwnerChanged', 'org.freedesktop.DBus',
                                         'org.freedesktop.DBus', arg0='org.bluez')
            self._load()
        except Exception as exc:  # said by the constructor
            self._error = exc
            self._ready.set()
            return
        self._ready.set()
        self._loop.run()

    def _load(self):
        dbus = self._dbus
        try:
            om = dbus.Interface(self.bus.get_object('org.bluez', '/'), 'org.freedesktop.DBus.ObjectManager')
            objects = om.GetManagedObjects()
        except dbus.exceptions.DBusException:
            objects = {}
        with self._lock:
            self._objects = {str(p): {str(i): dict(props) for i, props in ifaces.items()}
                             for p, ifaces in objects.items()}

    def _note(self, *event):
        self._events.append((time.monotonic(),) + event)

    def _added(self, path, ifaces):
        with self._lock:
            entry = self._objects.setdefault(str(path), {})
            for i, props in ifaces.items():
                entry[str(i)] = dict(props)
            self._note('added', str(path), sorted(str(i) for i in ifaces))

    def _removed(self, path, ifaces):
        with self._lock:
            entry = self._objects.get(str(path), {})
            for i in ifaces:
                entry.pop(str(i), None)
            if not entry:
                self._objects.pop(str(path), None)
            self._note('removed', str(path), sorted(str(i) for i in ifaces))

    def _changed(self, iface, changed, invalidated, path=None):
        with self._lock:
            props = self._objects.setdefault(str(path), {}).setdefault(str(iface), {})
            props.update(changed)
            for name in invalidated:
                props.pop(str(name), None)
            for name, value in changed.items():
                self._note('changed', str(path), str(iface), str(name), value)

    def _owner(self, name, old, new):
        with self._lock:
            if not new:
                self._objects = {}
            self._note('owner', str(new))
        if new:
            # A new bluetoothd: its objects as it has them now, then its signals.
            self._load()

    def close(self):
        self._context.invoke_full(self._GLib.PRIORITY_DEFAULT, lambda: self._loop.quit() and False)
        self._thread.join(5)

    # --- reading the mirror -----------------------------------------------

    def prop(self, path, iface, name, default=None):
        with self._lock:
            return self._objects.get(path, {}).get(iface, {}).get(name, default)

    def has(self, path, iface=None):
        with self._lock:
            entry = self._objects.get(path)
            return entry is not None and (iface is None or iface in entry)

    def events(self, path=None, name=None):
        with self._lock:
            return [e for e in self._events
                    if (path is None or e[2] == path) and (name is None or (len(e) > 4 and e[4] == name))]

    def wait_prop(self, path, iface, name, value, what=None, timeout=TIMEOUT, settle=1.0):
        '''Waits until BlueZ announced value for the property and it then
        held for settle seconds (a responder was seen "Paired: no, Bonded:
        yes" for a moment).'''
        what = what or '%s %s to be %r' % (path, name, value)

        def settled():
            if self.prop(path, iface, name) != value:
                return None
            since = time.monotonic()
            while time.monotonic() - since < settle:
                if self.prop(path, iface, name) != value:
                    return None
                time.sleep(0.05)
            return True
        return wait_for(settled, what, timeout)

    def device(self, adapter, address):
        return '/org/bluez/%s/dev_%s' % (adapter, address.upper().replace(':', '_'))


class RemoteAgent:
    '''The other device's user: remote-agent on hci1, answering as told and
    saying in remote-agent.log what it was asked and how its pairings ended.'''

    def __init__(self, world, answer='yes', default=True, advertise=False, name='remote'):
        self.world = world
        self.log_path = out_path('%s-agent.log' % name)
        self.stderr_path = out_path('%s-agent.stderr' % name)
        argv = [PYTHON, '-u', REMOTE_AGENT, '--adapter', world.remote, '--answer', answer,
                '--log', self.log_path]
        if default:
            argv.append('--default')
        if advertise:
            argv.append('--advertise')
        # The cases of a table share the guest and this log: what earlier
        # cases' agents wrote there is not this one's.
        self._skip = len(self._logged())
        # Commands go to its stdin: the harness's spawn gives none.
        self.proc = subprocess.Popen(argv, start_new_session=True, stdin=subprocess.PIPE,
                                     stdout=subprocess.DEVNULL, env=world.env,
                                     stderr=open(self.stderr_path, 'w'))
        world._procs.append(('remote agent', self.proc))
        wait_for(lambda: self._dead() or self.events('ready'), 'the remote agent to register')

    def _dead(self):
        if self.proc.poll() is not None:
            raise Failure('the remote agent ended: %s' % self.world.read(self.stderr_path)[-500:])
        return False

    def _logged(self):
        try:
            with open(self.log_path) as f:
                return [json.loads(line) for line in f if line.strip()]
        except OSError:
            return []

    def events(self, kind=None):
        return [e for e in self._logged()[self._skip:] if kind is None or e['event'] == kind]

    def wait(self, kind, what, timeout=TIMEOUT):
        return wait_for(lambda: self._dead() or self.events(kind), what, timeout)

    def tell(self, line):
        self.proc.stdin.write((line + '\n').encode())
        self.proc.stdin.flush()


class ProgramSyslog(harness.SyslogSink):
    '''The guest's /dev/log, which bluetoothd writes to as well: only the
    program's records are kept (bluetoothd's debug log is its own file).'''

    def keeps(self, raw):
        m = harness.RECORD_RE.match(raw)
        return not (m and m.group(3) != 'kestrune')


class GuestWorld(harness.World):
    def __init__(self, name, le=False, alias='kestrune-rs', remote_alias='kbars-remote', **kwargs):
        # The guest is the test's alone: the program's records reach the
        # world's socket at the guest's own /dev/log, with no private mount
        # namespace around the program.
        super().__init__(name, alias=alias, sim=False, namespace=False, **kwargs)
        self.le = le
        self.remote = 'hci1'
        self.remote_alias = remote_alias
        self.bluetoothd = None
        self.bluez = None
        self.shots = 0

    # --- setting up -------------------------------------------------------

    def start(self):
        for tool in ('btvirt', 'btmon', BLUETOOTHD, '/usr/bin/bluetoothctl', 'Xvfb', 'xdotool', 'xprop',
                     'import', harness.AT_SPI_BUS_LAUNCHER):
            need(tool)
        check(os.path.exists('/dev/vhci'), 'no /dev/vhci: the kernel\'s hci_vhci module is not loaded')
        os.makedirs(OUT, exist_ok=True)
        import tempfile
        self.tmp = tempfile.mkdtemp(prefix='kestrune-rs-%s-' % self.name)
        if os.path.lexists('/dev/log'):
            os.unlink('/dev/log')
        self.syslog = ProgramSyslog('/dev/log')
        home = os.path.join(self.tmp, 'home')
        os.mkdir(home)
        self.env = {
            'PATH': '/usr/sbin:/usr/bin:/sbin:/bin',
            'HOME': home,
            'LANG': 'C.UTF-8',
            'TMPDIR': self.tmp,
            'XDG_RUNTIME_DIR': self.tmp,
            'DBUS_SYSTEM_BUS_ADDRESS': SYSTEM_BUS,
        }
        self.env['DBUS_SESSION_BUS_ADDRESS'] = self._start_bus('session')
        self._start_stack()
        self._start_x()
        self._start_a11y()

    def _start_stack(self):
        # Pairings of an earlier world are forgotten.
        shutil.rmtree('/var/lib/bluetooth', ignore_errors=True)
        os.makedirs('/var/lib/bluetooth', mode=0o700)
        self._spawn('btmon', ['btmon', '-w', out_path('btmon.snoop')],
                    stdout=open(out_path('btmon.log'), 'w'))
        time.sleep(0.3)
        self._start_btvirt()
        self.bluez = Bluez()
        self.start_bluetoothd()

    @staticmethod
    def _controllers_up():
        '''The controllers the kernel has set up, by name, as btmgmt
        lists them with their addresses.'''
        # btmgmt quits at the end of its input, before the answer: its stdin
        # stays open until it has printed and ended.
        proc = subprocess.Popen(['btmgmt', 'info'], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)
        timer = threading.Timer(20, proc.kill)
        timer.start()
        out = proc.stdout.read()
        proc.wait()
        timer.cancel()
        proc.stdin.close()
        proc.stdout.close()
        up, name = set(), None
        for line in out.splitlines():
            if line.startswith('hci'):
                name = line.split(':')[0]
            elif name and line.strip().startswith('addr ') and not line.strip().startswith('addr 00:00:00:00:00:00'):
                up.add(name)
        return up

    def _start_btvirt(self):
        # Now and then the kernel's reset of btvirt's first controller times
        # out (-110 in the kernel's log, ~10 s after it was made) and it is
        # never set up: btvirt starts again then, with a fresh pair.
        argv = ['btvirt', '-L', '-l2'] if self.le else ['btvirt', '-l2']
        log = open(out_path('btvirt.log'), 'a')
        for attempt in range(3):
            proc = self._spawn('btvirt', argv, stdout=log, stderr=subprocess.STDOUT)
            try:
                wait_for(lambda: {'hci0', 'hci1'} <= self._controllers_up(), 'btvirt\'s two controllers',
                         timeout=15 / SCALE, interval=0.5)
                return
            except Failure:
                log.write('--- controllers up: %r; btvirt again\n' % sorted(self._controllers_up()))
                log.flush()
                self._procs = [(label, p) for label, p in self._procs if p is not proc]
                self._stop(proc)
                wait_for(lambda: not os.path.exists('/sys/class/bluetooth/hci0'), 'btvirt\'s controllers to go')
        raise Failure('btvirt did not set up two controllers in three tries (see btvirt.log, btmon.log)')

    def start_bluetoothd(self):
        '''bluetoothd comes up and manages both controllers, each powered,
        with its alias set.'''
        log = open(out_path('bluetoothd.log'), 'a')
        log.write('--- bluetoothd started at %.1f\n' % time.monotonic())
        log.flush()
        self.bluetoothd = self._spawn('bluetoothd', [BLUETOOTHD, '-n', '-d'], stdout=log, stderr=subprocess.STDOUT)
        for hci in ('hci0', 'hci1'):
            wait_for(lambda: self.bluetoothd.poll() is not None or self.bluez.has('/org/bluez/' + hci, ADAPTER),
                     'bluetoothd to manage %s' % hci)
            check(self.bluetoothd.poll() is None, 'bluetoothd ended: ' + self.read(out_path('bluetoothd.log'))[-500:])
        self.set_adapter('hci0', 'Alias', self.alias)
        self.set_adapter('hci1', 'Alias', self.remote_alias)
        for hci in ('hci0', 'hci1'):
            self.set_adapter(hci, 'Powered', True)
            self.bluez.wait_prop('/org/bluez/' + hci, ADAPTER, 'Powered', True, settle=0)

    def stop_bluetoothd(self):
        proc, self.bluetoothd = self.bluetoothd, None
        self._procs = [(label, p) for label, p in self._procs if p is not proc]
        self._stop(proc)
        wait_for(lambda: not self._name_on('--system', 'org.bluez'), 'org.bluez to leave the bus')

    def _name_on(self, bus_flag, name):
        import dbus
        if bus_flag == '--system':
            bus = self.bus()
        else:
            if getattr(self, '_session', None) is None:
                self._session = dbus.bus.BusConnection(self.env['DBUS_SESSION_BUS_ADDRESS'])
            bus = self._session
        return bool(bus.name_has_owner(name))

    # --- BlueZ ------------------------------------------------------------

    def bus(self):
        if self._bus is None:
            import dbus
            self._bus = dbus.bus.BusConnection(SYSTEM_BUS)
        return self._bus

    def mock(self, *args):
        raise Failure('there is no simulation in the real-stack world')

    def address(self, hci):
        return str(self.bluez.prop('/org/bluez/' + hci, ADAPTER, 'Address'))

    def set_adapter(self, hci, name, value):
        import dbus
        obj = self.bus().get_object('org.bluez', '/org/bluez/' + hci)
        if isinstance(value, bool):
            value = dbus.Boolean(value)
        dbus.Interface(obj, dbus.PROPERTIES_IFACE).Set(ADAPTER, name, value)

    def adapter_call(self, hci, method, *args):
        import dbus
        obj = self.bus().get_object('org.bluez', '/org/bluez/' + hci)
        return getattr(dbus.Interface(obj, ADAPTER), method)(*args)

    def device_path(self, address, hci='hci0'):
        return self.bluez.device(hci, address)

    def device_prop(self, address, name, hci='hci0'):
        return self.bluez.prop(self.device_path(address, hci), DEVICE, name)

    def device_exists(self, address, hci='hci0'):
        return self.bluez.has(self.device_path(address, hci), DEVICE)

    def adapter_prop(self, name, hci='hci0'):
        return self.bluez.prop('/org/bluez/' + hci, ADAPTER, name)

    def read_device(self, path, name):
        '''A Device1 property as BlueZ answers a Get now (None when it has
        no such object).'''
        import dbus
        try:
            obj = self.bus().get_object('org.bluez', path)
            return dbus.Interface(obj, dbus.PROPERTIES_IFACE).Get(DEVICE, name)
        except dbus.exceptions.DBusException:
            return None

    def wait_link(self, path, up, what):
        '''Waits until BlueZ has announced the link of the device object up
        (or down) and it then held for a second; returns whether Connected
        itself was announced.

        bluetoothd 5.66 can take an LE link that its own Connect made up
        without announcing Connected: its ATT channel marks the link up
        before the kernel's connection event is handled, which then finds it
        "already connected" and says nothing (device_add_connection). A Get
        of Connected says true then, and ServicesResolved is announced (only
        over a live link): that announcement, with the Get, stands for the
        link up. Down: Connected and ServicesResolved both announced false.'''
        def state():
            connected = bool(self.bluez.prop(path, DEVICE, 'Connected'))
            resolved = bool(self.bluez.prop(path, DEVICE, 'ServicesResolved'))
            if not up:
                return 'down' if not connected and not resolved else None
            if connected:
                return 'announced'
            if resolved and self.read_device(path, 'Connected'):
                return 'resolved'
            return None
        how = wait_for(state, what)
        stays(lambda: state() is not None, what + ' (and held)', window=1.0)
        return how != 'resolved'

    def wait_bluetoothd_log(self, text, what, timeout=TIMEOUT):
        return wait_for(lambda: text in self.read(out_path('bluetoothd.log')), what, timeout)

    def wait_program_agent(self):
        '''The program's agent registered and is bluetoothd's default.'''
        self.wait_bluetoothd_log('Default agent set to ', 'bluetoothd to take the program\'s agent as default')

    def remote_scan(self, seconds=None):
        '''hci1 discovers (so that it learns hci0's name and address) until
        stopped.'''
        self.adapter_call(self.remote, 'StartDiscovery')

    # --- results ------------------------------------------------------------

    @staticmethod
    def read(path):
        try:
            with open(path, errors='replace') as f:
                return f.read()
        except OSError:
            return ''

    def shot(self, label):
        '''A screenshot into the results, numbered in the order taken.'''
        self.shots += 1
        try:
            self.screenshot(out_path('%02d-%s.png' % (self.shots, label)))
        except Exception as exc:  # a screenshot is evidence, never the failure itself
            print('screenshot %s failed: %r' % (label, exc), flush=True)

    def records(self):
        return [r.text for r in self.syslog.records()]

    def diagnostics(self):
        return '--- world %s; logs in %s\n' % (self.name, OUT) + '\n'.join(
            '  ' + repr(r) for r in (self.syslog.raw()[-80:] if self.syslog else []))

    def close(self):
        if self.syslog:
            with open(out_path('syslog-%s.txt' % self.name), 'w') as f:
                for raw in self.syslog.raw():
                    f.write(raw.replace('\n', '\\n') + '\n')
        if self.proc is not None:
            for name in ('program.stdout', 'program.stderr'):
                try:
                    shutil.copyfile(os.path.join(self.tmp, name), out_path('%s-%s' % (self.name, name)))
                except OSError:
                    pass
        # The program first, then bluetoothd before btvirt and btmon.
        super().close()
        if self.bluez:
            self.bluez.close()


class Scenario:
    '''A GuestWorld that, when the test fails, takes a last screenshot and
    writes the failure's line where the host's realstack reads it.'''

    def __init__(self, *args, **kwargs):
        self.world = GuestWorld(*args, **kwargs)

    def __enter__(self):
        try:
            return self.world.__enter__()
        except BaseException as exc:
            self._failed(exc)
            raise

    def _failed(self, exc):
        with open(out_path('failure'), 'w') as f:
            f.write('%s\n' % (str(exc).splitlines()[0] if str(exc) else type(exc).__name__))

    def __exit__(self, exc_type, exc, tb):
        if exc_type is not None:
            if self.world.display:
                self.world.shot('failure')
            try:
                print(self.world.diagnostics(), flush=True)
            except Exception as diag_exc:
                print('(no diagnostics: %r)' % diag_exc)
            self._failed(exc)
        self.world.close()
        return False


def run(main):
    harness.run(main)


class AtScreen:
    '''The start of a pairing at the screen over LE: the program up with its
    agent registered as bluetoothd's default, the other device's user
    answering Yes as hci1's default agent while hci1 advertises; hci0's
    object of the other controller (here) and hci1's of the program's
    adapter (there).'''

    def __init__(self, w):
        w.start_program()
        self.win = Window(w)
        w.wait_program_agent()
        self.remote = RemoteAgent(w, answer='yes', default=True, advertise=True)
        self.here_addr, self.there_addr = w.address('hci0'), w.address('hci1')
        self.here = w.bluez.device('hci0', self.there_addr)
        self.there = w.bluez.device('hci1', self.here_addr)


def stop_program(world):
    '''SIGTERM, as a service manager stops it; returns its exit status.'''
    os.kill(world.proc.pid, signal.SIGTERM)
    return world.wait_exit()


def notice_shown(win, text):
    '''Whether the window's status line shows a text holding text. A notice
    stays a few seconds, and a walk over the whole accessibility tree takes
    longer than that under TCG: only the window's own children are looked at.'''
    for i in range(win.dialog.get_child_count()):
        child = win.dialog.get_child_at_index(i)
        if child is not None and child.get_role_name() == 'label' and text in (child.get_name() or ''):
            return True
    return False


def answer_question(w, win, contains, answer):
    '''Finds the open question whose text holds contains and presses answer
    ("Yes" or "No") once it takes presses; returns the question's text.

    Qt's requestPairing gives up after D-Bus's 25 s, and under TCG a walk of
    the whole accessibility tree takes seconds a step: the question is looked
    for on the window's overlay, among the window's own children, passing
    by the lists and the form's plain widgets.'''
    plain = ('list', 'label', 'push button', 'check box', 'scroll bar')

    def find():
        dialog = win.dialog
        for i in range(dialog.get_child_count()):
            top = dialog.get_child_at_index(i)
            if top is None or top.get_role_name() in plain:
                continue
            labels = w.find_all('label', root=top, showing=True,
                                pred=lambda acc: contains in (acc.get_name() or ''))
            buttons = w.find_all('push button', answer, root=top, showing=True)
            if labels and buttons:
                return labels[0].get_name(), buttons[0]
        return None
    text, button = wait_for(find, 'a question showing %r' % contains)
    wait_for(lambda: w.has_state(button, 'enabled'), '%s to take presses' % answer, interval=0.2)
    w.click(button)
    return text


def run_cases(cases, scenario):
    '''Runs scenario(*case[1:]) for each case of the table, each in a
    process of its own (libatspi binds a process to the first accessibility
    bus it meets; each world has its own), one after the other in this
    guest; the test fails when any case does. With a case's tag as the
    argument, runs that case alone.'''
    if len(sys.argv) > 1:
        tag = sys.argv[1]
        for case in cases:
            if case[0] == tag:
                harness.run(lambda: scenario(*case))
        raise SystemExit('no case %r' % tag)

    def main():
        failed = []
        for case in cases:
            print('--- case %s' % case[0], flush=True)
            r = subprocess.run([PYTHON, '-u', os.path.abspath(sys.argv[0]), case[0]], stdin=subprocess.DEVNULL)
            if r.returncode != 0:
                failed.append(case[0])
        check(not failed, 'case(s) %s failed (see above)' % ', '.join(failed))
    harness.run(main)
