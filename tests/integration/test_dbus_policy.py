# SPDX-License-Identifier: MIT
'''The appliance's D-Bus policy (packaging/kestrune-kiosk.conf, shipped by
kestrune-kiosk) under the real dbus-daemon with this machine's real policy
files: Debian's system.conf, BlueZ's bluetooth.conf and every other file of
/usr/share/dbus-1/system.d and /etc/dbus-1/system.d, the shipped file read
last as the package's /etc/dbus-1/system-local.conf.

- A second local client, whether in the bluetooth group or in none, is
  refused RegisterAgent and RequestDefaultAgent by the bus; it still reads
  BlueZ's objects, and its bluetoothctl still lists the adapter.
- root and the user kestrune are admitted to both; root's bluetoothctl
  registers its agent; the real kestrune, running as kestrune, becomes
  BlueZ's default agent.
- Positive control: with BlueZ's policy alone the same second client takes
  the default agent, so the refusals above are the shipped file's doing; and
  with the file among the packages' policies in /usr/share/dbus-1/system.d,
  read before BlueZ's, BlueZ's "allow" wins again: where the file lies is
  what makes it work.

BlueZ is the simulation (tests/integration/bluez_sim.py), run as root like
bluetoothd: bluetoothd itself cannot start without the kernel's Bluetooth
management interface, and here it must not reach a real adapter. Its part on
the bus (root owning org.bluez, answering and calling agents) is the same.

The users exist only inside a private mount namespace whose /etc/passwd and
/etc/group are the test's own. As root that is a plain mount namespace; as an
ordinary user it needs a user namespace with a range of subordinate uids
(newuidmap from the uidmap package and an entry in /etc/subuid and
/etc/subgid); without one the test says why and is skipped.
'''

import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from kestrune_harness import PYTHON, SIM_TEMPLATE, Failure, check, need, run, wait_for  # noqa: E402

SOURCE = os.path.abspath(os.path.join(HERE, '..', '..'))
POLICY = os.path.join(SOURCE, 'packaging', 'kestrune-kiosk.conf')
LOCAL_CONF = '/etc/dbus-1/system-local.conf'
SYSTEM_CONF = '/usr/share/dbus-1/system.conf'
USR_SYSTEM_D = '/usr/share/dbus-1/system.d'
DENIED = 'org.freedesktop.DBus.Error.AccessDenied'

# uid, gid and groups of the namespace's users (above Debian's dynamic range,
# inside the first 65536 subordinate ids).
USERS = {
    'kestrune': (61001, ['bluetooth']),
    'member': (61002, ['bluetooth']),   # a desktop user in the bluetooth group
    'stranger': (61003, []),            # a user in no group of BlueZ's
}

# One client: registers an agent, asks to be the default, reads BlueZ's
# objects; prints the three outcomes.
CLIENT = r'''
import sys, dbus
bus = dbus.bus.BusConnection(sys.argv[1])
manager = dbus.Interface(bus.get_object('org.bluez', '/org/bluez'), 'org.bluez.AgentManager1')
path = dbus.ObjectPath('/kestrune/test/agent')
calls = [lambda: manager.RegisterAgent(path, 'KeyboardDisplay'),
         lambda: manager.RequestDefaultAgent(path),
         lambda: bus.get_object('org.bluez', '/').GetManagedObjects(
             dbus_interface='org.freedesktop.DBus.ObjectManager')]
out = []
for call in calls:
    try:
        call()
        out.append('ok')
    except dbus.exceptions.DBusException as e:
        out.append(e.get_dbus_name())
print(' '.join(out))
'''


def sh(argv, **kwargs):
    r = subprocess.run(argv, capture_output=True, text=True, stdin=subprocess.DEVNULL, **kwargs)
    check(r.returncode == 0, '%s failed (%d): %s%s' % (' '.join(argv), r.returncode, r.stdout[-2000:], r.stderr[-2000:]))
    return r.stdout


# --- outside: into the namespace -------------------------------------------

def enter_namespace():
    '''Runs this script again inside a private mount namespace, as its root.
    Returns the exit status, or None where the namespace cannot be had.'''
    argv = [PYTHON, os.path.abspath(__file__), '--inside']
    if os.geteuid() == 0:
        return subprocess.call(['unshare', '--mount', '--propagation', 'private', '--'] + argv)
    user = subprocess.run(['id', '-un'], capture_output=True, text=True).stdout.strip()
    ranges = all(any(line.split(':')[0] in (user, str(os.getuid())) for line in open(f) if line.strip())
                 for f in ('/etc/subuid', '/etc/subgid') if os.path.exists(f)) \
        and os.path.exists('/etc/subuid') and os.path.exists('/etc/subgid')
    if not (shutil.which('newuidmap') and shutil.which('newgidmap') and ranges):
        return None
    return subprocess.call(['unshare', '--user', '--map-root-user', '--map-auto', '--mount',
                            '--propagation', 'private', '--'] + argv)


# --- inside ----------------------------------------------------------------

class Inside:
    def __init__(self):
        self.tmp = tempfile.mkdtemp(prefix='kestrune-policy-')
        os.chmod(self.tmp, 0o755)
        self.procs = []

    def close(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def accounts(self):
        '''This machine's users and groups plus the test's, bound over
        /etc/passwd and /etc/group inside the namespace only.'''
        with open('/etc/passwd') as f:
            passwd = [line for line in f.read().splitlines()
                      if line and line.split(':')[0] not in USERS]
        with open('/etc/group') as f:
            groups = [line.split(':') for line in f.read().splitlines() if line]
        groups = [g for g in groups if g[0] not in USERS]
        if not any(g[0] == 'bluetooth' for g in groups):
            groups.append(['bluetooth', 'x', '61000', ''])
        for name, (uid, member_of) in USERS.items():
            passwd.append('%s:x:%d:%d::/nonexistent:/usr/sbin/nologin' % (name, uid, uid))
            groups.append([name, 'x', str(uid), ''])
            for g in groups:
                if g[0] in member_of:
                    g[3] = ','.join([m for m in g[3].split(',') if m] + [name])
        for name, lines in (('passwd', passwd), ('group', [':'.join(g) for g in groups])):
            with open(self.path(name), 'w') as f:
                f.write('\n'.join(lines) + '\n')
            os.chmod(self.path(name), 0o644)
            sh(['mount', '--bind', self.path(name), '/etc/' + name])
        # Nothing of this test may reach the machine's logger.
        if os.path.lexists('/dev/log'):
            open(self.path('nolog'), 'w').close()
            sh(['mount', '--bind', self.path('nolog'), '/dev/log'])

    def bus_config(self, name, where):
        """The system bus's own configuration with its socket, user and pid
        file taken out: every policy, limit and include as it stands. where
        says where the shipped policy is read: 'local' as the system's
        system-local.conf, last (as installed); 'usr' among the packages'
        policies in /usr/share/dbus-1/system.d (a copy of links to them plus
        the file); None: not at all, BlueZ's policy alone."""
        tree = ET.parse(SYSTEM_CONF)
        root = tree.getroot()
        for element in list(root):
            text = (element.text or '').strip()
            if element.tag in ('listen', 'user', 'pidfile', 'servicehelper', 'syslog',
                               'standard_system_servicedirs'):
                root.remove(element)
            elif element.tag == 'include' and element.get('if_selinux_enabled') == 'yes':
                root.remove(element)
            elif element.tag == 'include' and text == LOCAL_CONF:
                # The machine's own local configuration never joins the test.
                if where == 'local':
                    element.text = POLICY
                else:
                    root.remove(element)
            elif element.tag == 'includedir' and not text.startswith('/'):
                element.text = text = os.path.join(os.path.dirname(SYSTEM_CONF), text)
            if element.tag == 'includedir' and text == USR_SYSTEM_D and where == 'usr':
                usr = self.path(name + '.d')
                os.mkdir(usr)
                for entry in os.listdir(USR_SYSTEM_D):
                    os.symlink(os.path.join(USR_SYSTEM_D, entry), os.path.join(usr, entry))
                shutil.copyfile(POLICY, os.path.join(usr, 'kestrune-kiosk.conf'))
                element.text = usr
        listen = ET.Element('listen')
        listen.text = 'unix:path=' + self.path(name + '.socket')
        root.insert(1, listen)
        config = self.path(name + '.conf')
        with open(config, 'wb') as f:
            f.write(b'<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"\n'
                    b' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n')
            tree.write(f)
        return config

    def spawn(self, argv, **kwargs):
        kwargs.setdefault('stdout', subprocess.DEVNULL)
        kwargs.setdefault('stderr', subprocess.DEVNULL)
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, **kwargs)
        self.procs.append(proc)
        return proc

    def start_world(self, name, where):
        '''A system bus with the shipped policy read where says (see
        bus_config), with BlueZ (the simulation, as root) and an adapter on
        it. Returns the bus address.'''
        config = self.bus_config(name, where)
        read_fd, write_fd = os.pipe()
        self.spawn(['dbus-daemon', '--config-file=' + config, '--nofork', '--nopidfile',
                    '--print-address=%d' % write_fd], pass_fds=(write_fd,),
                   stderr=open(self.path(name + '-bus.log'), 'w'))
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            address = pipe.readline().strip()
        check(address, 'dbus-daemon did not start: ' + open(self.path(name + '-bus.log')).read())
        env = self.env(address)
        sim = self.spawn([PYTHON, '-m', 'dbusmock', '--system', '-t', SIM_TEMPLATE], env=env,
                         stdout=open(self.path(name + '-sim.log'), 'w'), stderr=subprocess.STDOUT)
        wait_for(lambda: sim.poll() is not None or self.has_owner(address, 'org.bluez'),
                 'the simulation on the bus')
        check(sim.poll() is None, 'the simulation ended: ' + open(self.path(name + '-sim.log')).read())
        self.mock(address, 'AddAdapter', 'hci0', 'kestrune-policy')
        return address

    def env(self, address, home=None):
        return {'PATH': '/usr/sbin:/usr/bin:/sbin:/bin', 'LANG': 'C.UTF-8', 'HOME': home or self.tmp,
                'DBUS_SYSTEM_BUS_ADDRESS': address}

    def has_owner(self, address, name):
        r = subprocess.run(['gdbus', 'call', '--system', '-d', 'org.freedesktop.DBus', '-o', '/org/freedesktop/DBus',
                            '-m', 'org.freedesktop.DBus.NameHasOwner', name], env=self.env(address),
                           capture_output=True, text=True)
        return r.returncode == 0 and 'true' in r.stdout

    def mock(self, address, method, *args):
        return sh(['gdbus', 'call', '--system', '-d', 'org.bluez', '-o', '/org/bluez', '-m',
                   'org.bluez.Mock.' + method] + list(args), env=self.env(address)).strip()

    def as_user(self, name, argv):
        '''argv under one of the namespace's identities.'''
        if name == 'root':
            return argv
        return ['setpriv', '--reuid=' + name, '--regid=' + name, '--init-groups', '--'] + argv

    def client(self, address, name):
        return sh(self.as_user(name, [PYTHON, '-c', CLIENT, address]), env=self.env(address)).strip()

    def bluetoothctl(self, address, name):
        """bluetoothctl as a person starts it: it registers its agent once
        it meets BlueZ; when it has said how that went, list and quit.
        Returns its exit status and everything it wrote."""
        proc = subprocess.Popen(self.as_user(name, ['/usr/bin/bluetoothctl']), stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=self.env(address))
        out = b''
        deadline = time.monotonic() + 20
        try:
            while b'Agent registered' not in out and b'Failed to register agent' not in out:
                ready, _w, _x = select.select([proc.stdout], [], [], max(0, deadline - time.monotonic()))
                chunk = os.read(proc.stdout.fileno(), 4096) if ready else b''
                if not chunk:
                    raise Failure('%s\'s bluetoothctl said nothing of its agent: %r' % (name, out[-1500:]))
                out += chunk
            rest, _err = proc.communicate(b'list\nquit\n', timeout=20)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        return proc.returncode, (out + rest).decode('utf-8', 'replace')

def check_clients(inside, address, expected, setting):
    for name, want in expected.items():
        got = inside.client(address, name)
        check(got == want, '%s: %s got %r, expected %r' % (setting, name, got, want))


def check_tools(inside, address):
    # A refused user's bluetoothctl keeps working, only without its agent.
    status, out = inside.bluetoothctl(address, 'stranger')
    check(status == 0 and 'Controller' in out and 'kestrune-policy' in out,
          'the stranger\'s bluetoothctl does not list the adapter (%d): %r' % (status, out[-1500:]))
    check('Failed to register agent: ' + DENIED in out, 'the stranger\'s bluetoothctl was not refused its agent: %r'
          % out[-1500:])
    status, out = inside.bluetoothctl(address, 'root')
    check(status == 0 and 'Agent registered' in out and 'kestrune-policy' in out,
          'root\'s bluetoothctl (%d): %r' % (status, out[-1500:]))


def check_program(inside, address):
    '''The real program as kestrune: its agent becomes the default.'''
    binary = os.environ.get('KESTRUNE_BINARY')
    check(binary and os.access(binary, os.X_OK), 'KESTRUNE_BINARY names no program: %r' % binary)
    home = inside.path('kestrune-home')
    os.mkdir(home, 0o700)
    uid = USERS['kestrune'][0]
    os.chown(home, uid, uid)
    env = dict(inside.env(address, home), QT_QPA_PLATFORM='offscreen', XDG_RUNTIME_DIR=home)
    # A sanitizer build runs under the suite's options, reporting into a
    # directory the user kestrune may write; a report there is a failure.
    reports = inside.path('sanitizer-reports')
    os.mkdir(reports)
    os.chown(reports, uid, uid)
    for name in ('ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS'):
        if name in os.environ:
            options = [o for o in os.environ[name].split(':') if o and not o.startswith('log_path=')]
            if name != 'LSAN_OPTIONS':
                options.append('log_path=%s/%s' % (reports, name.split('_')[0].lower()))
            env[name] = ':'.join(options)
    proc = inside.spawn(inside.as_user('kestrune', [binary]), env=env,
                        stdout=open(inside.path('program.out'), 'w'), stderr=subprocess.STDOUT)
    try:
        def default_agent():
            found = re.search(r"'(/[^']*)'", inside.mock(address, 'GetDefaultAgent'))
            return found and found.group(1)
        agent = wait_for(lambda: proc.poll() is not None or default_agent(), 'the program\'s agent as the default')
        check(proc.poll() is None, 'the program ended (%r): %s' % (proc.returncode, open(inside.path('program.out')).read()))
        replies = inside.mock(address, 'GetAgentReplies')
        check('RequestDefaultAgent %s' % agent in replies,
              'the program did not ask to be the default agent %r: %s' % (agent, replies))
    finally:
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
    status = proc.wait(20)
    found = sorted(os.listdir(reports))
    check(not found, 'sanitizer reports of the program as kestrune:\n%s'
          % '\n'.join(open(os.path.join(reports, f)).read() for f in found))
    check(status == 0, 'the program as kestrune ended with %r: %s'
          % (status, open(inside.path('program.out')).read()))


def inside_main():
    for tool in ('dbus-daemon', 'gdbus', 'setpriv', 'mount', '/usr/bin/bluetoothctl', 'timeout'):
        need(tool)
    inside = Inside()
    try:
        inside.accounts()
        refused = '%s %s ok' % (DENIED, DENIED)
        admitted = 'ok ok ok'

        # Positive control: BlueZ's policy alone lets anyone take the default.
        bare = inside.start_world('bare', None)
        check_clients(inside, bare, {'member': admitted, 'stranger': admitted}, 'BlueZ\'s policy alone')

        # The file among the packages' policies: BlueZ's "allow" comes later.
        early = inside.start_world('early', 'usr')
        check_clients(inside, early, {'member': admitted, 'stranger': admitted},
                      'the policy read before BlueZ\'s')

        kiosk = inside.start_world('kiosk', 'local')
        check_clients(inside, kiosk, {'member': refused, 'stranger': refused,
                                      'root': admitted, 'kestrune': admitted}, 'the shipped policy')
        check_tools(inside, kiosk)
        check_program(inside, kiosk)
    finally:
        inside.close()


def main():
    if sys.argv[1:] == ['--inside']:
        inside_main()
        return
    need('unshare')
    status = enter_namespace()
    if status is None:
        print('SKIP %s: as an ordinary user this test needs a user namespace with subordinate uids '
              '(the uidmap package and an entry for this user in /etc/subuid and /etc/subgid); '
              'run it as root, or give this user a range (usermod --add-subuids/--add-subgids)'
              % os.path.basename(__file__), flush=True)
        sys.exit(0)
    check(status == 0, 'the run inside the namespace failed (status %d)' % status)


if __name__ == '__main__':
    run(main)
