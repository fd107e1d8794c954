'''The Debian package, built by scripts/package, installed into a fresh root.

- its control fields: the Qt libraries the binary links and BlueZ among the
  dependencies, each one satisfied by the packages of this Debian;
- its contents: exactly the program, its translations, the two systemd
  units, the sysusers entry, the desktop entry and the docs, owned by root;
- dpkg --root into an empty directory: the maintainer scripts create the
  system user kestrune inside that root, a member of the existing bluetooth
  group, and do so again unchanged on a reinstall; a purge removes every
  file and leaves the user;
- the units as installed pass systemd-analyze verify with nothing to say,
  start after bluetooth.service (or the graphical session), run as that
  user, restart on failure and log under the program's name; the desktop
  entry passes desktop-file-validate; both start the packaged binary;
- the binary as installed finds its packaged translation: under
  zh_CN.UTF-8 its window is Chinese, and it logs as kestrune.
'''

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestrune_harness import Scenario, check, need, run  # noqa: E402
from test_e2e_translations import build_locale  # noqa: E402

SOURCE = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
BUILD = os.environ.get('KESTRUNE_BUILD_DIR') or os.path.join(SOURCE, 'build')
BLUETOOTH_GID = '113'   # whatever bluez's postinst gave the group


def sh(*argv, **kwargs):
    r = subprocess.run(argv, capture_output=True, text=True, stdin=subprocess.DEVNULL, **kwargs)
    check(r.returncode == 0, '%s failed (%d):\n%s%s' % (' '.join(argv), r.returncode, r.stdout[-3000:], r.stderr[-3000:]))
    return r


def build_package():
    r = sh(os.path.join(SOURCE, 'scripts', 'package'), '--build-dir', os.path.join(BUILD, 'package'))
    deb = r.stdout.strip().splitlines()[-1]
    check(deb.endswith('.deb') and os.path.isfile(deb), 'scripts/package named no package: %r' % r.stdout)
    return deb


def installed_version(name):
    r = subprocess.run(['dpkg-query', '-W', '-f=${Status}\t${Version}', name], capture_output=True, text=True)
    if r.returncode != 0 or not r.stdout.startswith('install ok installed'):
        return None
    return r.stdout.split('\t')[1]


def satisfied(alternative):
    m = re.match(r'^([a-z0-9.+-]+)(?::\w+)?(?: \((<<|<=|=|>=|>>) ([^)]+)\))?$', alternative.strip())
    check(m, 'cannot read the dependency %r' % alternative)
    version = installed_version(m.group(1))
    if version is None:
        return False
    if m.group(2) is None:
        return True
    return subprocess.run(['dpkg', '--compare-versions', version, m.group(2).replace('<<', 'lt').replace(
        '<=', 'le').replace('>>', 'gt').replace('>=', 'ge').replace('=', 'eq'), m.group(3)]).returncode == 0


def check_control(deb):
    fields = {}
    for name in ('Package', 'Architecture', 'Depends', 'Recommends', 'Maintainer', 'Description'):
        fields[name] = sh('dpkg-deb', '-f', deb, name).stdout.strip()
    check(fields['Package'] == 'kestrune', 'package name %r' % fields['Package'])
    arch = sh('dpkg', '--print-architecture').stdout.strip()
    check(fields['Architecture'] == arch, 'architecture %r, not %r' % (fields['Architecture'], arch))
    check(fields['Maintainer'] and fields['Description'], 'no maintainer or description: %r' % fields)
    groups = [g.strip() for g in fields['Depends'].split(',')]
    names = {re.split(r'[ (:]', alt.strip())[0] for g in groups for alt in g.split('|')}
    # What the binary links (from dpkg-shlibdeps) and what it runs.
    for needed in ('bluez', 'libqt5bluetooth5', 'libqt5widgets5', 'libqt5gui5', 'libqt5core5a', 'libqt5dbus5',
                   'libc6', 'libstdc++6'):
        check(needed in names, 'Depends lacks %s: %r' % (needed, fields['Depends']))
    for group in groups:
        check(any(satisfied(alt) for alt in group.split('|')),
              'the dependency %r is not met by this Debian\'s packages' % group)
    check('qttranslations5-l10n' in fields['Recommends'], 'Qt\'s translations not recommended: %r'
          % fields['Recommends'])


def expected_files():
    qms = sorted('usr/share/kestrune/translations/%s.qm' % os.path.splitext(ts)[0]
                 for ts in os.listdir(os.path.join(SOURCE, 'translations')) if ts.endswith('.ts'))
    check(qms, 'no translations in the source tree')
    return {
        'usr/bin/kestrune',
        'usr/lib/systemd/system/kestrune.service',
        'usr/lib/systemd/user/kestrune-session.service',
        'usr/lib/sysusers.d/kestrune.conf',
        'usr/share/applications/kestrune.desktop',
        'usr/share/doc/kestrune/README.md',
        'usr/share/doc/kestrune/benchmarks.md',
        'usr/share/doc/kestrune/copyright',
    } | set(qms)


def check_contents(deb):
    files = {}
    for line in sh('dpkg-deb', '-c', deb).stdout.splitlines():
        mode, owner, _size, _date, _time, path = line.split(None, 5)
        check(owner == 'root/root', '%s is owned by %s' % (path, owner))
        if not mode.startswith('d'):
            files[path[2:] if path.startswith('./') else path] = mode
    want = expected_files()
    check(set(files) == want, 'the package holds %r more and lacks %r' % (
        sorted(set(files) - want), sorted(want - set(files))))
    for path, mode in files.items():
        check(mode == ('-rwxr-xr-x' if path == 'usr/bin/kestrune' else '-rw-r--r--'), '%s has mode %s' % (path, mode))


def fresh_root(tmp):
    '''An empty dpkg root with the accounts a Debian has before kestrune:
    root, and the bluetooth group that bluez's postinst made.'''
    root = os.path.join(tmp, 'root')
    for d in ('var/lib/dpkg/info', 'var/lib/dpkg/updates', 'etc'):
        os.makedirs(os.path.join(root, d))
    open(os.path.join(root, 'var/lib/dpkg/status'), 'w').close()
    with open(os.path.join(root, 'etc/passwd'), 'w') as f:
        f.write('root:x:0:0:root:/root:/bin/bash\n')
    with open(os.path.join(root, 'etc/group'), 'w') as f:
        f.write('root:x:0:\nbluetooth:x:%s:\n' % BLUETOOTH_GID)
    return root


def dpkg(root, env, *args):
    # Dependencies live outside this root; maintainer scripts run outside it
    # too, with DPKG_ROOT naming it, as they would with no shell inside it.
    argv = ['dpkg', '--root=' + root, '--log=' + os.path.join(root, 'dpkg.log'),
            '--force-depends', '--force-script-chrootless']
    if os.getuid() != 0:
        argv.append('--force-not-root')
    return sh(*(argv + list(args)), env=env)


def accounts(root):
    with open(os.path.join(root, 'etc/passwd')) as f:
        users = {line.split(':')[0]: line.rstrip('\n').split(':') for line in f if line.strip()}
    with open(os.path.join(root, 'etc/group')) as f:
        groups = {line.split(':')[0]: line.rstrip('\n').split(':') for line in f if line.strip()}
    return users, groups


def check_user(root):
    users, groups = accounts(root)
    check('kestrune' in users, 'no user kestrune in the root: %r' % sorted(users))
    _name, _pw, uid, gid, _gecos, home, shell = users['kestrune']
    check(0 < int(uid) < 1000, 'kestrune is no system user: uid %s' % uid)
    check(shell in ('/usr/sbin/nologin', '/sbin/nologin', '/bin/false'), 'kestrune may log in: shell %r' % shell)
    check(groups['bluetooth'][2] == BLUETOOTH_GID, 'the bluetooth group was made anew: %r' % groups['bluetooth'])
    members = {name for name, g in groups.items() if 'kestrune' in g[3].split(',')}
    check(members == {'bluetooth'}, 'kestrune is a member of %r, not of bluetooth alone' % sorted(members))
    return users['kestrune']


class Unit:
    """A systemd unit or desktop entry: every value of every key, in order
    (systemd keys such as Environment= may repeat)."""

    def __init__(self, path):
        self.values = {}
        section = None
        with open(path) as f:
            for line in f:
                line = line.strip()
                if not line or line.startswith(('#', ';')):
                    continue
                if line.startswith('[') and line.endswith(']'):
                    section = line[1:-1]
                    continue
                key, _eq, value = line.partition('=')
                self.values.setdefault((section, key.strip()), []).append(value.strip())

    def get(self, section, key):
        found = self.values.get((section, key), [])
        return found[-1] if found else None

    def words(self, section, key):
        return [w for value in self.values.get((section, key), []) for w in value.split()]


def verify_unit(root, tmp, relpath, user_unit):
    '''systemd-analyze verify on the unit as installed, with its ExecStart
    leading into the root (verify wants the program to exist).'''
    need('systemd-analyze')
    where = os.path.join(tmp, 'verify-' + os.path.basename(relpath))
    os.mkdir(where)
    with open(os.path.join(root, relpath)) as f:
        text = f.read()
    text = re.sub(r'(?m)^ExecStart=/', 'ExecStart=' + root + '/', text)
    path = os.path.join(where, os.path.basename(relpath))
    with open(path, 'w') as f:
        f.write(text)
    env = {'PATH': '/usr/sbin:/usr/bin:/sbin:/bin', 'HOME': where, 'XDG_RUNTIME_DIR': where,
           'SYSTEMD_LOG_COLOR': '0'}
    argv = ['systemd-analyze'] + (['--user'] if user_unit else []) + ['verify', path]
    r = subprocess.run(argv, capture_output=True, text=True, env=env, stdin=subprocess.DEVNULL)
    check(r.returncode == 0 and not r.stdout.strip() and not r.stderr.strip(),
          'systemd-analyze verify %s: status %d\n%s%s' % (relpath, r.returncode, r.stdout, r.stderr))


def check_units(root, tmp):
    system = Unit(os.path.join(root, 'usr/lib/systemd/system/kestrune.service'))
    check('bluetooth.service' in system.words('Unit', 'After'), 'the service does not start after BlueZ')
    check('bluetooth.service' in system.words('Unit', 'Wants'), 'the service does not pull in BlueZ')
    check(system.get('Service', 'User') == 'kestrune', 'the service does not run as kestrune')
    check(system.get('Service', 'Restart') == 'on-failure', 'the service does not restart on failure')
    check(system.get('Service', 'SyslogIdentifier') == 'kestrune', 'the service logs under another name')
    check(set(system.words('Service', 'Environment')) & {'QT_QPA_PLATFORM=linuxfb', 'QT_QPA_PLATFORM=eglfs'},
          'the service names no screen platform of its own')
    check(system.get('Install', 'WantedBy') == 'graphical.target', 'the service is not wanted by graphical.target')
    session = Unit(os.path.join(root, 'usr/lib/systemd/user/kestrune-session.service'))
    check('graphical-session.target' in session.words('Unit', 'After')
          and 'graphical-session.target' in session.words('Unit', 'PartOf'),
          'the session service is not bound to the graphical session')
    check(session.get('Service', 'Restart') == 'on-failure', 'the session service does not restart on failure')
    for u in (system, session):
        check(u.get('Service', 'ExecStart') == '/usr/bin/kestrune', 'ExecStart=%r' % u.get('Service', 'ExecStart'))
    verify_unit(root, tmp, 'usr/lib/systemd/system/kestrune.service', False)
    verify_unit(root, tmp, 'usr/lib/systemd/user/kestrune-session.service', True)

    desktop = os.path.join(root, 'usr/share/applications/kestrune.desktop')
    r = sh(need('desktop-file-validate'), desktop)
    check(not (r.stdout + r.stderr).strip(), 'desktop-file-validate: %s%s' % (r.stdout, r.stderr))
    entry = Unit(desktop)
    check(entry.get('Desktop Entry', 'Exec') == '/usr/bin/kestrune', 'the desktop entry starts %r'
          % entry.get('Desktop Entry', 'Exec'))


def check_installed_program(root, tmp):
    '''The binary of the root, under zh_CN.UTF-8: its window is Chinese, so
    the packaged translation lies where the program looks for it.'''
    locales = os.path.join(tmp, 'locales')
    os.mkdir(locales)
    build_locale(locales, 'zh_CN.UTF-8')
    with Scenario('package') as w:
        w.start_program(binary=os.path.join(root, 'usr/bin/kestrune'),
                        extra_env={'LANG': 'zh_CN.UTF-8', 'LOCPATH': locales})
        dialog = w.find('dialog', '蓝牙扫描器')
        w.click(w.find('push button', '退出', root=dialog))
        check(w.wait_exit() == 0, 'the installed program did not end with status 0')
        records = w.syslog.records()
        check(records and all(r.identity == 'kestrune' for r in records),
              'the installed program logs under other names: %r' % records[:3])


def main():
    for tool in ('dpkg', 'dpkg-deb', 'dpkg-query', 'dpkg-shlibdeps', 'cpack', 'systemd-sysusers'):
        need(tool)
    deb = build_package()
    check_control(deb)
    check_contents(deb)

    tmp = tempfile.mkdtemp(prefix='kestrune-package-')
    try:
        root = fresh_root(tmp)
        env = {'PATH': '/usr/sbin:/usr/bin:/sbin:/bin', 'HOME': tmp, 'LANG': 'C.UTF-8'}
        dpkg(root, env, '-i', deb)
        status = sh('dpkg-query', '--admindir=' + os.path.join(root, 'var/lib/dpkg'), '-W',
                    '-f=${Status}', 'kestrune').stdout
        check(status == 'install ok installed', 'kestrune in the root: %r' % status)
        for path in expected_files():
            check(os.path.isfile(os.path.join(root, path)), '%s was not installed' % path)
        user = check_user(root)
        dpkg(root, env, '-i', deb)
        check(check_user(root) == user, 'a reinstall changed the user')

        check_units(root, tmp)
        check_installed_program(root, tmp)

        dpkg(root, env, '--purge', 'kestrune')
        left = [p for p in expected_files() if os.path.lexists(os.path.join(root, p))]
        check(not left, 'a purge left %r' % left)
        check(accounts(root)[0].get('kestrune') == user, 'a purge removed or changed the user kestrune')
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == '__main__':
    run(main)
