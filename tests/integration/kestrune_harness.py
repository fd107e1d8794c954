# SPDX-License-Identifier: MIT
'''A world of its own for one run of the real kestrune binary.

A World gives the program everything a device would give it, privately:

- a "system" bus and a session bus (two dbus-daemons of our own);
- the simulated bluetoothd (dbusmock with bluez_sim.py) with one adapter;
- an X server (Xvfb -noreset, a free display number) and the accessibility
  bus on the private session bus, so the window can be read through AT-SPI
  and clicked with xdotool;
- /dev/log inside a private mount namespace, pointing at a datagram socket
  in the world's temp dir, so the records glibc's syslog() sends are caught
  for this run alone (the machine's /dev/log, a system logger's or none, is
  never touched); as root a plain mount namespace, as an ordinary user one
  inside a user namespace of its own;
- optionally an OpenType font at the program's fixed font path, again only
  inside that mount namespace;
- optionally a language: the program runs under that locale (built with
  localedef into the world's temp dir, found through LOCPATH), and tr()
  gives the window's texts as the program's own translation file (the .qm
  it loads) has them.

Everything started is stopped by pid when the world closes, children first.
A missing tool, or a machine that cannot make the namespace, is an error
said in one line when the world starts, never a reason to skip.
'''

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SIM_TEMPLATE = os.path.join(HERE, 'bluez_sim.py')
PYTHON = '/usr/bin/python3'
FONT_PATH = '/usr/share/fonts/SourceHanSansCN-Medium.otf'
SAMPLE_FONT = '/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf'
# An OpenType CJK font (Debian's fonts-noto-cjk): its lines are as tall as
# those of the device's own CJK font at the fixed path, far taller than
# Latin fonts' at the same pixel size.
CJK_FONT = '/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc'
AT_SPI_BUS_LAUNCHER = '/usr/libexec/at-spi-bus-launcher'
DEFAULT_TIMEOUT = 30.0

# Makes the program's private /dev (see that script).
WORLD_NAMESPACE = os.path.join(HERE, 'world-namespace')

RECORD_RE = re.compile(r'^<(\d+)>([A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d) ([^:\[\s]+)(?:\[(\d+)\])?: (.*)$',
                       re.DOTALL)


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def need(path):
    found = shutil.which(path) if not os.path.isabs(path) else (path if os.access(path, os.X_OK) else None)
    if not found:
        raise Failure('required tool missing: %s (scripts/test and scripts/demo install it)' % path)
    return found


def wait_for(predicate, what, timeout=DEFAULT_TIMEOUT, interval=0.05):
    '''Polls predicate until it returns something true; returns that.'''
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = predicate()
            if value:
                return value
        except Failure:
            raise
        except Exception as exc:  # a widget that is not there yet, a bus still starting
            last_error = exc
        if time.monotonic() > deadline:
            raise Failure('timed out waiting for %s%s' % (
                what, '' if last_error is None else ' (last error: %r)' % (last_error,)))
        time.sleep(interval)


def stays(predicate, what, window=1.5, interval=0.1):
    '''A negative observation: predicate must stay true for the whole window.'''
    deadline = time.monotonic() + window
    while time.monotonic() < deadline:
        check(predicate(), what)
        time.sleep(interval)


# The program reads kestrune_<lang>.qm here, beside its bin directory (in
# the build tree src/../share, on the device /usr/share).
TRANSLATIONS_BESIDE_BINARY = os.path.join('..', 'share', 'kestrune', 'translations')
QM_MAGIC = bytes([0x3c, 0xb8, 0x64, 0x18, 0xca, 0xef, 0x9c, 0x95, 0xcd, 0x21, 0x1c, 0xbf, 0x60, 0xa1, 0xbd, 0xdd])


def qm_translations(path):
    '''{(context, source): translation} of a Qt .qm file, as QTranslator
    reads it: its messages block, each message a run of tagged fields
    (context, source and comment in UTF-8, the translation in UTF-16, the
    first of its plural forms kept) ended by tag 1.'''
    with open(path, 'rb') as f:
        data = f.read()
    check(data[:16] == QM_MAGIC, 'not a Qt translation file: %s' % path)
    messages, pos = b'', 16
    while pos + 5 <= len(data):
        tag, length = data[pos], int.from_bytes(data[pos + 1:pos + 5], 'big')
        if tag == 0x69:
            messages = data[pos + 5:pos + 5 + length]
        pos += 5 + length
    out, message, pos = {}, {}, 0
    while pos < len(messages):
        tag = messages[pos]
        pos += 1
        if tag == 1:  # the end of a message
            if 'source' in message and 'translation' in message:
                out[(message.get('context', ''), message['source'])] = message['translation']
            message = {}
        elif tag == 5:  # an obsolete field of four bytes
            pos += 4
        elif tag in (3, 6, 7, 8):
            length = int.from_bytes(messages[pos:pos + 4], 'big')
            pos += 4
            if length == 0xffffffff:  # no translation
                continue
            field = messages[pos:pos + length]
            pos += length
            if tag == 3:
                message.setdefault('translation', field.decode('utf-16-be'))
            else:
                message[{6: 'source', 7: 'context', 8: 'comment'}[tag]] = field.decode('utf-8')
        else:
            raise Failure('%s: unknown field %d in a message' % (path, tag))
    return out


def build_locale(directory, name):
    '''A glibc locale in directory, for LOCPATH: the machine's stay untouched.'''
    need('localedef')
    language, charmap = name.split('.')
    r = subprocess.run(['localedef', '-i', language, '-f', charmap, os.path.join(directory, name)],
                       capture_output=True, text=True)
    check(r.returncode == 0, 'localedef could not build %s: %s' % (name, r.stderr[-500:]))


class SyslogRecord:
    def __init__(self, raw):
        self.raw = raw
        m = RECORD_RE.match(raw)
        if not m:
            raise Failure('not a syslog record: %r' % raw)
        self.priority = int(m.group(1))
        self.facility = self.priority >> 3
        self.severity = self.priority & 7
        self.identity = m.group(3)
        self.pid = m.group(4)
        self.text = m.group(5)

    def __repr__(self):
        return '<%d> %s: %r' % (self.priority, self.identity, self.text)


class SyslogSink:
    '''The datagram socket the program's /dev/log leads to.'''

    def __init__(self, path):
        self.path = path
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind(path)
        self.sock.settimeout(0.2)
        self._records = []
        self._lock = threading.Lock()
        self._stop = False
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop:
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            raw = data.decode('utf-8', 'replace')
            if self.keeps(raw):
                with self._lock:
                    self._records.append(raw)

    def keeps(self, raw):
        '''Whether a record that arrived is one of those looked at.'''
        return True

    def raw(self):
        with self._lock:
            return list(self._records)

    def records(self):
        return [SyslogRecord(r) for r in self.raw()]

    def close(self):
        self._stop = True
        self._thread.join(2)
        self.sock.close()


def _children_of(pid):
    kids = []
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open('/proc/%s/stat' % entry) as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat.rsplit(')', 1)[1].split()
        if int(fields[1]) == pid:
            kids.append(int(entry))
    return kids


def descendants(pid):
    found = []
    todo = [pid]
    while todo:
        for kid in _children_of(todo.pop()):
            found.append(kid)
            todo.append(kid)
    return found


def process_state(pid):
    '''(comm, state, ppid) of a live process, or None when it is gone.'''
    try:
        with open('/proc/%d/stat' % pid) as f:
            stat = f.read()
    except OSError:
        return None
    comm = stat[stat.index('(') + 1:stat.rindex(')')]
    fields = stat.rsplit(')', 1)[1].split()
    return comm, fields[0], int(fields[1])


def _kill_pid(pid, sig):
    try:
        os.kill(pid, sig)
    except ProcessLookupError:
        pass


class World:
    def __init__(self, name, adapter='hci0', alias='kestrune-e2e', font=False, screen='1280x800x24',
                 display=None, namespace=True, sim=True, plain_font=False, lang=None):
        '''display: an X display to use instead of an Xvfb of our own (then
        without the accessibility bus). namespace=False runs the program
        without the private mount namespace: no caught syslog and no font.
        sim=False leaves BlueZ out until start_sim(). plain_font=True hides
        the installed Noto CJK faces from the program's fontconfig, so that
        without the font file it draws in Qt's small default font instead
        of the CJK face it would take in its place. lang: a locale such as
        zh_CN.UTF-8 for the program (None: C.UTF-8).'''
        self.name = name
        self.own_display = display is None
        self.namespace = namespace
        self.adapter = adapter
        self.alias = alias
        self.font = font
        self.screen = screen
        self.sim = sim
        self.plain_font = plain_font
        self.lang = lang
        self._texts = None
        self.sim_proc = None
        self.tmp = None
        self._procs = []      # (label, Popen) in start order
        self.proc = None
        self.binary = None
        self.display = display
        self.env = None
        self.syslog = None
        self._bus = None
        self._app = None

    # --- setting up -----------------------------------------------------

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def start(self):
        tools = ['dbus-daemon', 'gdbus', '/usr/bin/bluetoothctl']
        if self.own_display:
            tools += ['Xvfb', 'xdotool', 'xprop', 'import', AT_SPI_BUS_LAUNCHER]
        if self.namespace:
            tools += ['unshare', 'mount']
        for tool in tools:
            need(tool)
        self.tmp = tempfile.mkdtemp(prefix='kestrune-e2e-%s-' % self.name)
        self.syslog = SyslogSink(os.path.join(self.tmp, 'log'))
        system_address = self._start_bus('system')
        session_address = self._start_bus('session')
        home = os.path.join(self.tmp, 'home')
        os.mkdir(home)
        self.env = {
            'PATH': '/usr/sbin:/usr/bin:/sbin:/bin',
            'HOME': home,
            'LANG': 'C.UTF-8',
            'TMPDIR': self.tmp,
            'XDG_RUNTIME_DIR': self.tmp,
            'DBUS_SYSTEM_BUS_ADDRESS': system_address,
            'DBUS_SESSION_BUS_ADDRESS': session_address,
        }
        if self.lang:
            locales = os.path.join(self.tmp, 'locale')
            os.mkdir(locales)
            build_locale(locales, self.lang)
            self.env.update({'LANG': self.lang, 'LOCPATH': locales})
        if self.sim:
            self._start_sim()
        if self.own_display:
            self._start_x()
            self._start_a11y()
        else:
            self.env['DISPLAY'] = self.display
            if os.environ.get('XAUTHORITY'):
                self.env['XAUTHORITY'] = os.environ['XAUTHORITY']
        if self.font:
            self._prepare_font()
        if self.namespace:
            self._check_namespace()

    def _spawn(self, label, argv, **kwargs):
        kwargs.setdefault('stdout', subprocess.DEVNULL)
        kwargs.setdefault('stderr', subprocess.DEVNULL)
        kwargs.setdefault('env', self.env)
        proc = subprocess.Popen(argv, start_new_session=True, stdin=subprocess.DEVNULL, **kwargs)
        self._procs.append((label, proc))
        return proc

    def _start_bus(self, name):
        read_fd, write_fd = os.pipe()
        self._spawn('%s bus' % name,
                    ['dbus-daemon', '--session', '--nofork', '--nopidfile',
                     '--address=unix:dir=' + self.tmp, '--print-address=%d' % write_fd],
                    pass_fds=(write_fd,), env=None)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            address = pipe.readline().strip()
        check(address, 'dbus-daemon for the %s bus did not start' % name)
        return address

    def _name_on(self, bus_flag, name):
        r = subprocess.run(['gdbus', 'call', bus_flag, '-d', 'org.freedesktop.DBus',
                            '-o', '/org/freedesktop/DBus', '-m', 'org.freedesktop.DBus.NameHasOwner', name],
                           env=self.env, capture_output=True, text=True)
        return r.returncode == 0 and 'true' in r.stdout

    def start_sim(self, adapter=True):
        '''BlueZ comes up now (a world made with sim=False, or after
        stop_sim()); with adapter=False it has no adapter yet.'''
        self._start_sim(adapter)

    def stop_sim(self):
        '''bluetoothd goes away.'''
        proc = self.sim_proc
        self.sim_proc = None
        self._procs = [(label, p) for label, p in self._procs if p is not proc]
        self._stop(proc)
        self._bus = None
        wait_for(lambda: not self._name_on('--system', 'org.bluez'), 'org.bluez to leave the bus')

    def _start_sim(self, adapter=True):
        log = open(os.path.join(self.tmp, 'bluez-sim.log'), 'a')
        proc = self._spawn('simulation', [PYTHON, '-m', 'dbusmock', '--system', '-t', SIM_TEMPLATE,
                                          '-l', os.path.join(self.tmp, 'bluez-calls.log')],
                           stdout=log, stderr=subprocess.STDOUT)
        wait_for(lambda: proc.poll() is not None or self._name_on('--system', 'org.bluez'),
                 'org.bluez on the private system bus')
        check(proc.poll() is None, 'the simulation ended at start: ' + self.file_text('bluez-sim.log'))
        self.sim_proc = proc
        if adapter:
            self.mock('AddAdapter', self.adapter, self.alias)

    def _start_x(self):
        read_fd, write_fd = os.pipe()
        self._spawn('Xvfb', ['Xvfb', '-displayfd', str(write_fd), '-noreset', '-nolisten', 'tcp',
                             '-screen', '0', self.screen],
                    pass_fds=(write_fd,), stderr=open(os.path.join(self.tmp, 'xvfb.log'), 'w'))
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        check(number.isdigit(), 'Xvfb did not start: ' + self.file_text('xvfb.log'))
        self.display = ':' + number
        self.env['DISPLAY'] = self.display

    def _start_a11y(self):
        self._spawn('at-spi bus', [AT_SPI_BUS_LAUNCHER, '--launch-immediately'],
                    stderr=open(os.path.join(self.tmp, 'at-spi.log'), 'w'))
        wait_for(lambda: self._name_on('--session', 'org.a11y.Bus'), 'the accessibility bus')

    def _prepare_font(self):
        # Inside the namespace the real font tree is mounted at realfonts and
        # the fonts dir (its entries plus the program's font) over it.
        os.mkdir(os.path.join(self.tmp, 'realfonts'))
        fonts = os.path.join(self.tmp, 'fonts')
        os.mkdir(fonts)
        for entry in os.listdir('/usr/share/fonts'):
            os.symlink(os.path.join(self.tmp, 'realfonts', entry), os.path.join(fonts, entry))
        # font=True: the Latin sample font; a path: that font file.
        source = self.font if isinstance(self.font, str) else SAMPLE_FONT
        check(os.path.exists(source), 'sample font missing: ' + source)
        shutil.copyfile(source, os.path.join(fonts, os.path.basename(FONT_PATH)))

    def _namespace_argv(self, command):
        '''command inside the world's mount namespace (see world-namespace).'''
        uid, gid = os.getuid(), os.getgid()
        unshare = ['unshare', '--mount', '--propagation', 'private']
        if uid != 0:
            unshare[1:1] = ['--user', '--map-root-user']
        return unshare + ['--', '/bin/sh', WORLD_NAMESPACE, self.tmp, 'yes' if self.font else 'no',
                          str(uid), str(gid)] + command

    def _check_namespace(self):
        # Made once with a command that only ends, so a machine that cannot
        # make it fails here, saying why, not later by a window that never
        # comes.
        r = subprocess.run(self._namespace_argv(['/bin/true']), env=self.env, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=30)
        if r.returncode != 0:
            said = (r.stderr.strip().splitlines() or ['exit status %d' % r.returncode])[-1]
            needs = ('' if os.getuid() == 0 else
                     '; as an ordinary user the tests need user namespaces'
                     ' (sysctl kernel.unprivileged_userns_clone=1, user.max_user_namespaces > 0)')
            raise Failure('cannot make the private mount namespace for the program: %s%s' % (said, needs))

    def tr(self, source, context=None):
        '''A text of the window as the program shows it in the world's
        language: its translation (in context, or the first context that has
        it), or the English source. Read from the .qm of the program started
        last.'''
        if self._texts is None:
            self._texts = {}
            if self.lang:
                check(self.binary, 'tr() before start_program(): which program\'s translation?')
                path = os.path.join(os.path.dirname(os.path.abspath(self.binary)), TRANSLATIONS_BESIDE_BINARY,
                                    'kestrune_%s.qm' % self.lang.split('.')[0])
                check(os.path.exists(path), 'no translation for %s beside the program: %s' % (self.lang, path))
                self._texts = qm_translations(path)
        if context is not None:
            return self._texts.get((context, source), source)
        for (_context, text), translation in self._texts.items():
            if text == source:
                return translation
        return source

    # --- the program ----------------------------------------------------

    def start_program(self, binary=None, extra_env=None, args=()):
        '''args go to the program's QApplication (-stylesheet FILE, say).'''
        binary = binary or os.environ.get('KESTRUNE_BINARY')
        check(binary and os.access(binary, os.X_OK), 'KESTRUNE_BINARY is not an executable: %r' % binary)
        self.binary = binary
        self._texts = None
        env = dict(self.env)
        env.update({'QT_QPA_PLATFORM': 'xcb', 'QT_XCB_GL_INTEGRATION': 'none'})
        if self.own_display:
            env.update({'QT_ACCESSIBILITY': '1', 'QT_LINUX_ACCESSIBILITY_ALWAYS_ON': '1'})
        # A sanitizer build reports into the suite's report directory, under
        # its suppressions, not onto the program's stderr.
        for name in ('ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS'):
            if name in os.environ:
                env[name] = os.environ[name]
        if self.plain_font:
            env['FONTCONFIG_FILE'] = self._plain_fontconfig()
        env.update(extra_env or {})
        self.stdout_path = os.path.join(self.tmp, 'program.stdout')
        self.stderr_path = os.path.join(self.tmp, 'program.stderr')
        # unshare and sh both exec: the pid is the program's own.
        command = [binary] + list(args)
        argv = self._namespace_argv(command) if self.namespace else command
        self.proc = self._spawn('kestrune', argv,
                                env=env, stdout=open(self.stdout_path, 'w'),
                                stderr=open(self.stderr_path, 'w'))
        return self.proc

    def _plain_fontconfig(self):
        config = os.path.join(self.tmp, 'fonts-plain.conf')
        with open(config, 'w') as f:
            f.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig>'
                    '<include ignore_missing="yes">/etc/fonts/fonts.conf</include>'
                    '<selectfont><rejectfont><glob>*/NotoSansCJK*</glob><glob>*/NotoSerifCJK*</glob>'
                    '</rejectfont></selectfont></fontconfig>\n')
        return config

    def tool_child(self):
        '''The pid of the bluetoothctl the program runs as its child.'''
        for kid in _children_of(self.proc.pid):
            st = process_state(kid)
            if st and st[0] == 'bluetoothctl' and st[1] != 'Z':
                return kid
        return None

    @staticmethod
    def process_gone(pid):
        st = process_state(pid)
        return st is None or st[1] in ('Z', 'X')

    def program_output(self):
        with open(self.stdout_path, 'rb') as f:
            out = f.read()
        with open(self.stderr_path, 'rb') as f:
            err = f.read()
        return out, err

    def check_quiet(self):
        out, err = self.program_output()
        check(out == b'', 'the program wrote to stdout: %r' % out[:2000])
        check(err == b'', 'the program wrote to stderr: %r' % err[:2000])

    def check_no_code_logged(self, codes):
        for record in self.syslog.raw():
            for code in codes:
                check(code not in record, 'a syslog record holds the pairing code %s: %r' % (code, record))

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure('the program did not end')

    def stop_system_bus(self):
        '''The system bus daemon goes away, as when it is killed or restarted
        under the program; the simulation loses its bus with it.'''
        for label, proc in self._procs:
            if label == 'system bus' and proc.poll() is None:
                _kill_pid(proc.pid, signal.SIGTERM)
                proc.wait(5)
                return
        raise Failure('no system bus of this world is running')

    # --- the simulation -------------------------------------------------

    def bus(self):
        if self._bus is None:
            import dbus
            self._bus = dbus.bus.BusConnection(self.env['DBUS_SYSTEM_BUS_ADDRESS'])
        return self._bus

    def mock(self, method, *args):
        import dbus
        obj = self.bus().get_object('org.bluez', '/org/bluez')
        return getattr(dbus.Interface(obj, 'org.bluez.Mock'), method)(*args)

    def add_paired(self, address, name, connected=True, device_class=2360324):
        '''A device BlueZ knows as paired (an audio headset's class by
        default), connected unless told otherwise.'''
        self.mock('AddDevice', self.adapter, address, name)
        self.mock('PairDevice', self.adapter, address, device_class)
        if connected:
            self.mock('ConnectDevice', self.adapter, address)

    def device_path(self, address):
        return '/org/bluez/%s/dev_%s' % (self.adapter, address.replace(':', '_').upper())

    def device_prop(self, address, name):
        import dbus
        obj = self.bus().get_object('org.bluez', self.device_path(address))
        return dbus.Interface(obj, dbus.PROPERTIES_IFACE).Get('org.bluez.Device1', name)

    def device_exists(self, address):
        import dbus
        obj = self.bus().get_object('org.bluez', '/')
        objects = dbus.Interface(obj, 'org.freedesktop.DBus.ObjectManager').GetManagedObjects()
        return dbus.ObjectPath(self.device_path(address)) in objects

    def adapter_prop(self, name):
        import dbus
        obj = self.bus().get_object('org.bluez', '/org/bluez/' + self.adapter)
        return dbus.Interface(obj, dbus.PROPERTIES_IFACE).Get('org.bluez.Adapter1', name)

    def agent_replies(self):
        return [str(r) for r in self.mock('GetAgentReplies')]

    # --- the window -----------------------------------------------------

    def xprop(self, window_id, *props):
        r = subprocess.run(['xprop', '-id', str(window_id)] + list(props), env=self.env,
                           capture_output=True, text=True)
        check(r.returncode == 0, 'xprop failed: ' + r.stderr)
        return r.stdout

    def window_ids(self, title):
        r = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '^%s$' % re.escape(title)],
                           env=self.env, capture_output=True, text=True)
        return [int(w) for w in r.stdout.split()]

    def xdotool(self, *args):
        r = subprocess.run(['xdotool'] + [str(a) for a in args], env=self.env, capture_output=True, text=True)
        check(r.returncode == 0, 'xdotool %s failed: %s' % (' '.join(map(str, args)), r.stderr))

    def click_at(self, x, y, count=1):
        self.move_pointer(x, y)
        if count == 1:
            self.xdotool('click', 1)
        else:
            self.xdotool('click', '--repeat', count, '--delay', 60, 1)

    def pointer(self):
        '''(x, y, window under the pointer).'''
        r = subprocess.run(['xdotool', 'getmouselocation', '--shell'], env=self.env,
                           capture_output=True, text=True)
        values = dict(line.split('=', 1) for line in r.stdout.split() if '=' in line)
        return int(values.get('X', '-1')), int(values.get('Y', '-1')), int(values.get('WINDOW', '0'))

    def window_under_pointer(self):
        return self.pointer()[2]

    def move_pointer(self, x, y):
        # Not "mousemove --sync": it waits for motion, and there is none when
        # the pointer already stands there.
        self.xdotool('mousemove', x, y)
        wait_for(lambda: self.pointer()[:2] == (x, y), 'the pointer to reach %d,%d' % (x, y))

    def window_geometry(self, window_id):
        r = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', str(window_id)], env=self.env,
                           capture_output=True, text=True)
        values = dict(line.split('=', 1) for line in r.stdout.split() if '=' in line)
        return tuple(int(values.get(k, '-1')) for k in ('X', 'Y', 'WIDTH', 'HEIGHT'))

    def top_level(self, acc):
        node = acc
        while True:
            parent = node.get_parent()
            if parent is None or parent.get_role_name() == 'application':
                return node
            node = parent

    def popup_menu(self):
        '''Geometry (x, y, w, h) of the device menu on the window's overlay,
        or None: the panel that holds a showing "Remove Pairing" button.'''
        for button in self.find_all('push button', self.tr('Remove Pairing'), showing=True):
            try:
                panel = button.get_parent().get_parent()
                return self.extents(panel)
            except Exception:
                continue
        return None

    def click(self, acc, count=1, where=None):
        x, y, w, h = self.extents(acc)
        check(w > 0 and h > 0, 'nothing to click on: %r has no size' % (acc.get_name(),))
        if where is None:
            px, py = x + w // 2, y + h // 2
        else:
            px, py = x + where[0], y + where[1]
        # Qt may call a window shown before the X server has mapped it: the
        # click must wait until the widget's own window is the one under the
        # pointer, or it lands on whatever lies beneath.
        window = tuple(self.extents(self.top_level(acc)))
        self.move_pointer(px, py)
        wait_for(lambda: self.window_geometry(self.window_under_pointer()) == window,
                 'the window of %r to be mapped under the pointer' % (acc.get_name(),))
        if count == 1:
            self.xdotool('click', 1)
        else:
            self.xdotool('click', '--repeat', count, '--delay', 60, 1)

    def screenshot(self, path=None):
        '''The whole screen as (width, height, rgb bytes); optionally saved as PNG.'''
        r = subprocess.run(['import', '-display', self.display, '-window', 'root', '-depth', '8', 'ppm:-'],
                           env=self.env, capture_output=True)
        check(r.returncode == 0, 'screenshot failed: %r' % r.stderr[:500])
        image = Ppm(r.stdout)
        if path:
            subprocess.run(['convert', 'ppm:-', path], input=r.stdout, check=True)
        return image

    # --- AT-SPI ---------------------------------------------------------

    def atspi(self):
        # libatspi finds the accessibility bus through the session bus and
        # the display; both must be the world's before its first use.
        os.environ['DBUS_SESSION_BUS_ADDRESS'] = self.env['DBUS_SESSION_BUS_ADDRESS']
        os.environ['DISPLAY'] = self.display
        import gi
        gi.require_version('Atspi', '2.0')
        from gi.repository import Atspi
        return Atspi

    def app(self, timeout=DEFAULT_TIMEOUT):
        Atspi = self.atspi()
        if self._app is not None:
            return self._app

        def find():
            # A program that has ended will not come: say so now.
            status = self.proc.poll()
            if status is not None:
                raise Failure('the program ended with status %d before it reached the accessibility bus;'
                              ' its stderr: %r' % (status, self.program_output()[1][-500:]))
            desktop = Atspi.get_desktop(0)
            for i in range(desktop.get_child_count()):
                child = desktop.get_child_at_index(i)
                if child is None:
                    continue
                try:
                    if child.get_process_id() == self.proc.pid:
                        return child
                except Exception:
                    continue
            return None
        self._app = wait_for(find, 'the program on the accessibility bus', timeout)
        self._app.set_cache_mask(Atspi.Cache.NONE)
        return self._app

    def all_nodes(self, root=None):
        root = root or self.app()
        out = []
        todo = [root]
        while todo:
            node = todo.pop(0)
            out.append(node)
            try:
                count = node.get_child_count()
            except Exception:
                continue
            for i in range(count):
                try:
                    child = node.get_child_at_index(i)
                except Exception:
                    continue
                if child is not None:
                    todo.append(child)
        return out

    def find_all(self, role=None, name=None, showing=False, root=None, pred=None):
        Atspi = self.atspi()
        found = []
        for node in self.all_nodes(root):
            try:
                if role is not None and node.get_role_name() != role:
                    continue
                if name is not None and node.get_name() != name:
                    continue
                if showing and not node.get_state_set().contains(Atspi.StateType.SHOWING):
                    continue
                if pred is not None and not pred(node):
                    continue
            except Exception:
                continue
            found.append(node)
        return found

    def find(self, role=None, name=None, showing=True, root=None, pred=None, timeout=DEFAULT_TIMEOUT):
        what = 'a %s named %r' % (role or 'widget', name)

        def one():
            nodes = self.find_all(role, name, showing, root, pred)
            return nodes[0] if nodes else None
        return wait_for(one, what, timeout)

    def states(self, acc):
        Atspi = self.atspi()
        s = acc.get_state_set()
        return {st.value_nick for st in Atspi.StateType.__enum_values__.values() if s.contains(st)}

    def has_state(self, acc, nick):
        return nick in self.states(acc)

    def extents(self, acc):
        Atspi = self.atspi()
        e = acc.get_extents(Atspi.CoordType.SCREEN)
        return e.x, e.y, e.width, e.height

    def item_texts(self, list_acc):
        texts = []
        for i in range(list_acc.get_child_count()):
            child = list_acc.get_child_at_index(i)
            if child is not None and child.get_role_name() == 'list item':
                texts.append(child.get_name())
        return texts

    def list_item(self, list_acc, text_part):
        for i in range(list_acc.get_child_count()):
            child = list_acc.get_child_at_index(i)
            if child is not None and child.get_role_name() == 'list item' and text_part in child.get_name():
                return child
        return None

    # --- reading results ------------------------------------------------

    def file_text(self, name):
        if not self.tmp:
            return ''  # the world never started
        try:
            with open(os.path.join(self.tmp, name), errors='replace') as f:
                return f.read()
        except OSError:
            return ''

    def diagnostics(self):
        if not self.tmp:
            return ''  # it failed before it had anything to show
        parts = ['--- world %s in %s' % (self.name, self.tmp)]
        if self.syslog:
            parts.append('syslog records:')
            parts += ['  ' + repr(r) for r in self.syslog.raw()]
        if self.proc is not None:
            out, err = self.program_output()
            parts.append('program stdout: %r' % out[-2000:])
            parts.append('program stderr: %r' % err[-2000:])
        parts.append('simulation log tail: ' + self.file_text('bluez-sim.log')[-2000:])
        parts.append('simulation calls tail: ' + self.file_text('bluez-calls.log')[-3000:])
        return '\n'.join(parts)

    # --- tearing down ---------------------------------------------------

    def close(self):
        # Program first (with what it started), then X and the accessibility
        # bus, the simulation, and the buses last; each by its own pid.
        for label, proc in reversed(self._procs):
            self._stop(proc)
        self._procs = []
        if self.tmp:
            self._stop_strays()
        if self.syslog:
            self.syslog.close()
        if self.tmp and not os.environ.get('KESTRUNE_KEEP_WORLD'):
            shutil.rmtree(self.tmp, ignore_errors=True)

    def _stop_strays(self):
        # Services the accessibility bus starts on demand detach from it
        # (at-spi2-registryd is re-parented to init); they still carry this
        # world's bus addresses, which name its temp dir, in their environment.
        marker = self.tmp.encode()
        for entry in os.listdir('/proc'):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open('/proc/%s/environ' % entry, 'rb') as f:
                    environ = f.read()
            except OSError:
                continue
            if marker in environ:
                _kill_pid(int(entry), signal.SIGKILL)

    @staticmethod
    def _stop(proc):
        family = descendants(proc.pid) if proc.poll() is None else []
        if proc.poll() is None:
            _kill_pid(proc.pid, signal.SIGTERM)
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                _kill_pid(proc.pid, signal.SIGKILL)
                proc.wait()
        for pid in family:
            st = process_state(pid)
            if st and st[1] != 'Z':
                _kill_pid(pid, signal.SIGKILL)


class WestonWorld(World):
    '''A World whose screen is weston (kiosk-shell unless told otherwise)
    instead of an X server: the program runs on Qt's Wayland platform, and is
    read through AT-SPI as under X.

    backend='headless': weston draws nowhere. backend='x11': weston's x11
    backend, full screen in an Xvfb of the same size and nothing else: real
    Wayland with a seat, whose output is the Xvfb's screen, so the screen's
    own pixels can be taken (screenshot()) and pointer input given with
    xdotool, as a person would through the compositor.'''

    def __init__(self, name, size='800x480', shell='kiosk-shell.so', backend='headless', **kwargs):
        kwargs.setdefault('screen', size + 'x24')
        super().__init__(name, **kwargs)
        self.size = size
        self.shell = shell
        self.backend = backend
        self.wayland_display = None

    def start(self):
        need('weston')
        super().start()

    def _start_x(self):
        width, height = self.size.split('x')
        self.wayland_display = 'wayland-kestrune'
        os.chmod(self.tmp, 0o700)  # libwayland wants a private runtime dir
        argv = ['weston', '--shell=' + self.shell, '--width=' + width, '--height=' + height, '--idle-time=0',
                '--no-config', '--socket=' + self.wayland_display]
        if self.backend == 'x11':
            # Its X server first: weston opens a window there, the size of
            # the screen, as the screen.
            World._start_x(self)
            argv[1:1] = ['--backend=x11-backend.so', '--output-count=1']
        else:
            argv[1:1] = ['--backend=headless-backend.so']
        self._weston = self._spawn('weston', argv, stderr=open(os.path.join(self.tmp, 'weston.log'), 'w'))
        socket_path = os.path.join(self.tmp, self.wayland_display)
        wait_for(lambda: self._weston.poll() is not None or os.path.exists(socket_path), 'weston\'s socket')
        check(self._weston.poll() is None, 'weston did not start: ' + self.file_text('weston.log'))
        if self.backend == 'x11':
            # Its window mapped, covering the screen.
            wait_for(lambda: any(self.window_geometry(wid)[2:] == (int(width), int(height))
                                 for wid in self.window_ids_all()), 'weston\'s window on the X screen')
        else:
            self.display = ''

    def window_ids_all(self):
        r = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '.*'], env=self.env,
                           capture_output=True, text=True)
        return [int(w) for w in r.stdout.split()]

    def __exit__(self, exc_type, exc, tb):
        '''As a context manager: a failure prints the world's diagnostics and
        the end of weston's log before everything stops.'''
        if exc_type is not None:
            try:
                print(self.diagnostics(), flush=True)
                print('weston log: ' + self.file_text('weston.log')[-3000:], flush=True)
            except Exception as diag_exc:
                print('(no diagnostics: %r)' % diag_exc)
        self.close()
        return False

    def start_program(self, binary=None, extra_env=None, args=()):
        env = {'QT_QPA_PLATFORM': 'wayland', 'WAYLAND_DISPLAY': self.wayland_display}
        env.update(extra_env or {})
        return super().start_program(binary, env, args)

    def atspi(self):
        os.environ['DBUS_SESSION_BUS_ADDRESS'] = self.env['DBUS_SESSION_BUS_ADDRESS']
        os.environ.pop('DISPLAY', None)
        import gi
        gi.require_version('Atspi', '2.0')
        from gi.repository import Atspi
        return Atspi


class Ppm:
    '''A binary PPM (P6) screenshot, read pixel by pixel.'''

    def __init__(self, data):
        fields = []
        pos = 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b'#':
                pos = data.index(b'\n', pos) + 1
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        pos += 1
        check(fields[0] == b'P6' and fields[3] == b'255', 'unexpected screenshot format %r' % fields)
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[pos:pos + self.width * self.height * 3]

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def region(self, x, y, w, h):
        for yy in range(max(0, y), min(self.height, y + h)):
            for xx in range(max(0, x), min(self.width, x + w)):
                yield xx, yy, self.pixel(xx, yy)


def text_colour(image, box, background_tolerance=40):
    '''The colour of the text in box: the pixel that differs most from the
    box's most common (background) colour.'''
    counts = {}
    pixels = list(image.region(*box))
    for _x, _y, p in pixels:
        counts[p] = counts.get(p, 0) + 1
    background = max(counts, key=counts.get)

    def distance(p):
        return sum(abs(a - b) for a, b in zip(p, background))
    ink = [p for _x, _y, p in pixels if distance(p) > background_tolerance]
    check(ink, 'no text drawn in %r (background %r)' % (box, background))
    return max(ink, key=distance), background, len(ink)


def run(main):
    '''Runs one scenario function; exit status 0 when it passes.'''
    name = os.path.basename(sys.argv[0])
    started = time.monotonic()
    try:
        main()
    except Failure as exc:
        print('FAIL %s: %s' % (name, exc), flush=True)
        sys.exit(1)
    print('PASS %s (%.1f s)' % (name, time.monotonic() - started), flush=True)
    sys.exit(0)


class Scenario:
    '''Context manager around a World that prints its diagnostics when the
    scenario fails.'''

    def __init__(self, *args, **kwargs):
        self.world = World(*args, **kwargs)

    def __enter__(self):
        return self.world.__enter__()

    def __exit__(self, exc_type, exc, tb):
        if exc_type is not None:
            try:
                print(self.world.diagnostics(), flush=True)
            except Exception as diag_exc:
                print('(no diagnostics: %r)' % diag_exc)
        self.world.close()
        return False


def ink_box(image, box, threshold=51):
    '''Bounding box (x, y, w, h) of the pixels in box that differ from its
    background (the most common colour) by more than threshold in a channel.'''
    counts = {}
    pixels = list(image.region(*box))
    for _x, _y, p in pixels:
        counts[p] = counts.get(p, 0) + 1
    background = max(counts, key=counts.get)
    xs, ys = [], []
    for x, y, p in pixels:
        if max(abs(a - b) for a, b in zip(p, background)) > threshold:
            xs.append(x)
            ys.append(y)
    if not xs:
        return None
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


def rendered_text_size(font_file, pixels, text):
    '''Ink width and height of text drawn by FreeType (through ImageMagick)
    in font_file at the given pixel size: a reference to hold a screenshot
    against.'''
    r = subprocess.run(['convert', '-background', 'white', '-fill', 'black', '-font', font_file,
                        '-density', '72', '-pointsize', str(pixels), 'label:' + text,
                        '-depth', '8', 'ppm:-'], capture_output=True)
    check(r.returncode == 0, 'convert could not render with %s: %r' % (font_file, r.stderr[:300]))
    image = Ppm(r.stdout)
    box = ink_box(image, (0, 0, image.width, image.height))
    check(box is not None, 'convert drew nothing with ' + font_file)
    return box[2], box[3]


# --- buttons found in the screen's own pixels -----------------------------

def button_stylesheet(colours):
    '''A Qt style sheet (for the program's -stylesheet argument) that fills
    each button of these object names with its own colour, edge to edge:
    {object name: (r, g, b)}. Nothing else changes.'''
    rules = []
    for name, (r, g, b) in colours.items():
        rules.append('QPushButton#%s { background-color: #%02x%02x%02x; border: none; color: #000000; }'
                     % (name, r, g, b))
    return '\n'.join(rules) + '\n'


def distinct_colours(names):
    '''One saturated colour per name, far from the greys and whites a window
    is drawn in and from each other.'''
    out = {}
    for i, name in enumerate(names):
        hue = (i * 0.61803398875) % 1.0
        import colorsys
        r, g, b = colorsys.hsv_to_rgb(hue, 1.0, 0.55 + 0.45 * (i % 2))
        out[name] = (int(r * 255) & 0xfe, int(g * 255) | 0x01, int(b * 255) & 0xfd)
    return out


def colour_box(image, colour):
    '''Bounding box (x, y, w, h) of the pixels of exactly this colour, and
    the share of the box's edge pixels that have it (1.0 for a whole filled
    rectangle); None when there are none.'''
    needle = bytes(colour)
    stride = image.width * 3
    xs, ys = [], []
    for y in range(image.height):
        row = image.pixels[y * stride:(y + 1) * stride]
        first = row.find(needle)
        while first != -1 and first % 3:
            first = row.find(needle, first + 1)
        if first == -1:
            continue
        last = row.rfind(needle)
        while last != -1 and last % 3:
            last = row.rfind(needle, 0, last)
        xs += [first // 3, last // 3]
        ys.append(y)
    if not xs:
        return None
    x0, x1, y0, y1 = min(xs), max(xs), min(ys), max(ys)
    edge = [(x, y0) for x in range(x0, x1 + 1)] + [(x, y1) for x in range(x0, x1 + 1)] + \
           [(x0, y) for y in range(y0, y1 + 1)] + [(x1, y) for y in range(y0, y1 + 1)]
    filled = sum(1 for x, y in edge if image.pixel(x, y) == colour)
    return (x0, y0, x1 - x0 + 1, y1 - y0 + 1), filled / len(edge)


def whole_buttons(image, colours, finger=48):
    '''For each named button its box on the screen if it is there whole: a
    filled rectangle of its colour, a fingertip tall and wide, that does
    not touch the screen's edge (a button the screen cuts off would). A dict
    of the boxes and a list of what is wrong.'''
    boxes, wrong = {}, []
    for name, colour in colours.items():
        found = colour_box(image, colour)
        if found is None:
            wrong.append('%s: not on the screen' % name)
            continue
        (x, y, w, h), filled = found
        boxes[name] = (x, y, w, h)
        if filled < 0.9:
            wrong.append('%s: not a whole rectangle at %r (%.0f%% of its edge)' % (name, (x, y, w, h), filled * 100))
        if x <= 0 or y <= 0 or x + w >= image.width or y + h >= image.height:
            wrong.append('%s: at %r, cut by the screen\'s edge' % (name, (x, y, w, h)))
        if w < finger or h < finger:
            wrong.append('%s: %dx%d, smaller than a fingertip' % (name, w, h))
    return boxes, wrong


# --- the window as kestrune lays it out ----------------------------------

# The paired-device menu, top to bottom.
PAIRED_MENU = ('connect', 'disconnect', 'Remove Pairing', 'cancel')


def text_rows(image, box, gap=2):
    '''The vertical centres of the rows of text inside box.'''
    x, y, w, h = box
    # One frame pixel in from each side: the menu's own border is no text.
    ink = ink_box_rows(image, (x + 2, y + 2, w - 4, h - 4))
    rows = []
    start = prev = None
    for yy in ink:
        if start is None:
            start = prev = yy
        elif yy - prev > gap:
            rows.append((start + prev) // 2)
            start = prev = yy
        else:
            prev = yy
    if start is not None:
        rows.append((start + prev) // 2)
    return rows


def ink_box_rows(image, box, threshold=51):
    counts = {}
    pixels = list(image.region(*box))
    for _x, _y, p in pixels:
        counts[p] = counts.get(p, 0) + 1
    background = max(counts, key=counts.get)
    return sorted({y for _x, y, p in pixels if max(abs(a - b) for a, b in zip(p, background)) > threshold})


class Window:
    '''The scanner window of one World, read through AT-SPI.'''

    def __init__(self, world, title=None):
        '''The dialog titled title, by default the window's own title in the
        world's language.'''
        self.w = world
        self.dialog = world.find('dialog', title or world.tr('Bluetooth Scanner', 'BtScannerDialog'))
        lists = world.find_all('list', root=self.dialog)
        check(len(lists) == 2, 'two device lists expected, found %d' % len(lists))
        # The form lays out Paired Devices above Available Devices.
        lists.sort(key=lambda acc: world.extents(acc)[1])
        self.paired, self.available = lists

    def button(self, name):
        '''The button whose English text is name, in the world's language.'''
        return self.w.find('push button', self.w.tr(name), root=self.dialog)

    def checkbox(self, name):
        return self.w.find('check box', self.w.tr(name), root=self.dialog)

    def paired_texts(self):
        return self.w.item_texts(self.paired)

    def available_texts(self):
        return self.w.item_texts(self.available)

    def list_has(self, lst, address):
        return self.w.list_item(lst, address) is not None

    def wait_entry(self, lst, address, what):
        return wait_for(lambda: self.w.list_item(lst, address), what)

    def quit(self, codes=()):
        '''Quit ends the program with status 0, nothing on stdout or stderr
        and none of the given pairing codes in the log.'''
        self.w.click(self.button('Quit'))
        check(self.w.wait_exit() == 0, 'Quit did not end the program with status 0')
        self.w.check_no_code_logged(codes)
        self.w.check_quiet()

    def question(self, contains, timeout=DEFAULT_TIMEOUT):
        '''The open question whose text holds contains: (text, Yes, No).'''
        label = self.w.find('label', showing=True, timeout=timeout,
                            pred=lambda acc: contains in (acc.get_name() or ''))
        box = label.get_parent()
        yes = self.w.find('push button', self.w.tr('Yes'), root=box)
        no = self.w.find('push button', self.w.tr('No'), root=box)
        return label.get_name(), yes, no

    def no_question(self):
        return not self.w.find_all('push button', self.w.tr('Yes'), showing=True)

    def open_menu(self, entry):
        '''Double-clicks entry; returns the geometry of the device menu that
        opens on the window's overlay.'''
        self.w.click(entry, count=2)
        return wait_for(self.w.popup_menu, 'a device menu')

    def menu_choice(self, entry, action, actions=PAIRED_MENU, confirm=True):
        '''Double-clicks entry, then clicks action in the menu that opens
        (once it takes presses); Remove Pairing's question is answered Yes
        (confirm=False: No).'''
        check(action in actions, 'no action %r in %r' % (action, actions))
        self.open_menu(entry)
        button = self.w.find('push button', self.w.tr(action), root=self.dialog)
        wait_for(lambda: self.w.has_state(button, 'enabled'), 'the menu to take presses')
        self.w.click(button)
        if action == 'Remove Pairing':
            _text, yes, no = self.question('Remove the pairing')
            answer = yes if confirm else no
            wait_for(lambda: self.w.has_state(answer, 'enabled'), 'the question to take presses')
            self.w.click(answer)
        wait_for(lambda: self.w.popup_menu() is None, 'the menu to close')

    def entry_colour(self, entry):
        '''The colour of the entry's text on screen now.'''
        x, y, width, height = self.w.extents(entry)
        # Inside the entry's frame, in its left half, where only its text is
        # drawn (a connected entry carries its mark at the right end).
        return text_colour(self.w.screenshot(), (x + 3, y + 2, width // 2 - 3, height - 4))[0]


def is_green(colour):
    r, g, b = colour
    return g >= max(r, b) + 40  # pure green, or the readable shade it is drawn in


def is_black(colour):
    return max(colour) <= 80
