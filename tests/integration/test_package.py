# SPDX-License-Identifier: MIT
'''The Debian packages, built from debian/ by scripts/package
(dpkg-buildpackage), checked as Debian's tools and an integrator meet them.

- lintian (where installed): no error, no warning, no info tag left; each
  overridden tag is one that debian/*.lintian-overrides explains;
- the binary is hardened: PIE, full RELRO with BIND_NOW, fortified calls;
- kestrune's control fields: the Qt libraries the binary links and BlueZ
  among the dependencies, each satisfied by this Debian's packages; the CJK
  font recommended; kestrune-kiosk depends on kestrune of the same version;
- their contents: exactly the program, its translations, the two systemd
  units, the sysusers entry, the desktop entry, the manual page and the docs;
  kestrune-kiosk the bus policy alone (as shipped in packaging/), all owned
  by root;
- dpkg --root into an empty directory: the maintainer scripts create the
  system user kestrune inside that root, a member of the existing bluetooth
  group, and do so again unchanged on a reinstall; nothing is enabled; a
  service the integrator enabled is forgotten on purge, which removes every
  file and leaves the user;
- the units as installed pass systemd-analyze verify with nothing to say,
  start after bluetooth.service (or the graphical session), run as that
  user, restart on failure a bounded number of times and log under the
  program's name; the system unit's exposure (systemd-analyze security) is
  well under 8.5; the desktop entry passes desktop-file-validate; all start
  the packaged binary;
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
# Debian 12 keeps system units in /lib (the /usr merge is not finished in dpkg).
SYSTEM_UNIT = 'lib/systemd/system/kestrune.service'
POLICY = 'etc/dbus-1/system-local.conf'


def sh(*argv, **kwargs):
    r = subprocess.run(argv, capture_output=True, text=True, stdin=subprocess.DEVNULL, **kwargs)
    check(r.returncode == 0, '%s failed (%d):\n%s%s' % (' '.join(argv), r.returncode, r.stdout[-3000:], r.stderr[-3000:]))
    return r


def build_package():
    '''(kestrune's .deb, kestrune-kiosk's .deb, the .changes)'''
    r = sh(os.path.join(SOURCE, 'scripts', 'package'), '--build-dir', os.path.join(BUILD, 'package'))
    deb = r.stdout.strip().splitlines()[-1]
    check(deb.endswith('.deb') and os.path.isfile(deb), 'scripts/package named no package: %r' % r.stdout)
    where = os.path.dirname(deb)
    version = sh('dpkg-deb', '-f', deb, 'Version').stdout.strip()
    kiosk = os.path.join(where, 'kestrune-kiosk_%s_all.deb' % version)
    changes = deb[:-len('.deb')] + '.changes'
    for path in (kiosk, changes):
        check(os.path.isfile(path), 'dpkg-buildpackage made no %s' % path)
    return deb, kiosk, changes


def overrides():
    '''{(package, tag)} that debian/*.lintian-overrides name, each after
    a comment that gives its reason.'''
    found = set()
    for name in os.listdir(os.path.join(SOURCE, 'debian')):
        if not name.endswith('.lintian-overrides'):
            continue
        package = name[:-len('.lintian-overrides')]
        explained = False
        with open(os.path.join(SOURCE, 'debian', name)) as f:
            for line in f:
                line = line.strip()
                if line.startswith('#'):
                    explained = True
                elif line:
                    check(explained, '%s: the override %r gives no reason' % (name, line))
                    found.add((package, line.split()[0]))
                    explained = False
    return found


def check_lintian(changes):
    if not shutil.which('lintian'):
        print('lintian is not installed: its tags are not checked (scripts/packages test installs it)')
        return
    r = subprocess.run(['lintian', '--info', '--show-overrides', '--tag-display-limit', '0', changes],
                       capture_output=True, text=True, stdin=subprocess.DEVNULL)
    check(r.returncode in (0, 1) and 'internal error' not in r.stderr,
          'lintian could not run (%d): %s' % (r.returncode, r.stderr[-2000:]))
    tags = re.findall(r'^([EWIPXO]): ([a-z0-9.+-]+)(?: [a-z]+)?: ([a-z0-9.+-]+)', r.stdout, re.M)
    reported = [(kind, pkg, tag) for kind, pkg, tag in tags if kind in 'EWI']
    check(not reported, 'lintian reports %r:\n%s' % (reported, r.stdout[-3000:]))
    overridden = {(pkg, tag) for kind, pkg, tag in tags if kind == 'O'}
    check(overridden == overrides(), 'lintian overrode %r, the override files name %r'
          % (sorted(overridden), sorted(overrides())))


def check_hardening(deb, tmp):
    where = os.path.join(tmp, 'unpacked')
    sh('dpkg-deb', '-x', deb, where)
    binary = os.path.join(where, 'usr/bin/kestrune')
    header = sh('readelf', '-h', '-l', '-d', '--dyn-syms', '-W', binary).stdout
    check(re.search(r'Type:\s+DYN', header), 'the binary is no PIE')
    check('GNU_RELRO' in header, 'the binary has no RELRO')
    check(re.search(r'\(FLAGS\)\s+BIND_NOW|\(FLAGS_1\)\s+Flags:.*\bNOW\b', header), 'the binary is not bound now')
    check(re.search(r'\b__\w+_chk\b', header), 'the binary calls no fortified function')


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
    for wanted in ('qttranslations5-l10n', 'fonts-noto-cjk'):
        check(wanted in fields['Recommends'], '%s not recommended: %r' % (wanted, fields['Recommends']))


def check_kiosk_control(kiosk, deb):
    version = sh('dpkg-deb', '-f', deb, 'Version').stdout.strip()
    check(sh('dpkg-deb', '-f', kiosk, 'Architecture').stdout.strip() == 'all', 'kestrune-kiosk is not arch all')
    depends = [g.strip() for g in sh('dpkg-deb', '-f', kiosk, 'Depends').stdout.strip().split(',')]
    check('kestrune (>= %s)' % version in depends, 'kestrune-kiosk does not depend on its kestrune: %r' % depends)
    files = [line.split(None, 5)[5] for line in sh('dpkg-deb', '-c', kiosk).stdout.splitlines()
             if not line.startswith('d')]
    check(files == ['./etc/dbus-1/system-local.conf'] or sorted(files) == sorted(
        ['./etc/dbus-1/system-local.conf', './usr/share/doc/kestrune-kiosk/changelog.gz',
         './usr/share/doc/kestrune-kiosk/copyright']), 'kestrune-kiosk holds %r' % files)
    conffiles = sh('dpkg-deb', '-I', kiosk, 'conffiles').stdout.split()
    check(conffiles == ['/etc/dbus-1/system-local.conf'], 'kestrune-kiosk\'s conffiles: %r' % conffiles)


def expected_files():
    qms = sorted('usr/share/kestrune/translations/%s.qm' % os.path.splitext(ts)[0]
                 for ts in os.listdir(os.path.join(SOURCE, 'translations')) if ts.endswith('.ts'))
    check(qms, 'no translations in the source tree')
    return {
        'usr/bin/kestrune',
        SYSTEM_UNIT,
        'usr/lib/systemd/user/kestrune-session.service',
        'usr/lib/sysusers.d/kestrune.conf',
        'usr/share/applications/kestrune.desktop',
        'usr/share/man/man1/kestrune.1.gz',
        'usr/share/doc/kestrune/README.md.gz',
        'usr/share/doc/kestrune/benchmarks.md.gz',
        'usr/share/doc/kestrune/changelog.gz',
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
        # systemd-sysusers leaves shadow and gshadow at mode 0, which only
        # root reads; an ordinary user's root must stay readable to its owner
        # for the next run of the maintainer scripts, as the real ones are to root.
        for name in ('shadow', 'gshadow'):
            path = os.path.join(root, 'etc', name)
            if os.path.exists(path):
                os.chmod(path, 0o600)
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
    # Documentation=man:kestrune(1) is looked up in the root's manual pages.
    env = {'PATH': '/usr/sbin:/usr/bin:/sbin:/bin', 'HOME': where, 'XDG_RUNTIME_DIR': where,
           'SYSTEMD_LOG_COLOR': '0', 'MANPATH': os.path.join(root, 'usr/share/man')}
    argv = ['systemd-analyze'] + (['--user'] if user_unit else []) + ['verify', path]
    r = subprocess.run(argv, capture_output=True, text=True, env=env, stdin=subprocess.DEVNULL)
    check(r.returncode == 0 and not r.stdout.strip() and not r.stderr.strip(),
          'systemd-analyze verify %s: status %d\n%s%s' % (relpath, r.returncode, r.stdout, r.stderr))


def check_exposure(root):
    '''systemd-analyze security on the installed unit, offline.'''
    r = subprocess.run(['systemd-analyze', 'security', '--offline=yes', '--no-pager',
                        os.path.join(root, SYSTEM_UNIT)], capture_output=True, text=True,
                       env={'PATH': '/usr/sbin:/usr/bin:/sbin:/bin', 'SYSTEMD_LOG_COLOR': '0'},
                       stdin=subprocess.DEVNULL)
    m = re.search(r'Overall exposure level for \S+: (\d+\.\d+)', r.stdout)
    check(m, 'systemd-analyze security said no exposure (%d): %s%s' % (r.returncode, r.stdout[-1500:], r.stderr))
    check(float(m.group(1)) <= 3.0, 'kestrune.service is exposed at %s' % m.group(1))


def check_units(root, tmp):
    system = Unit(os.path.join(root, SYSTEM_UNIT))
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
    for u, what in ((system, 'service'), (session, 'session service')):
        burst, interval = u.get('Unit', 'StartLimitBurst'), u.get('Unit', 'StartLimitIntervalSec')
        check(burst and int(burst) > 0 and interval and int(interval) > 0,
              'the %s restarts without limit: StartLimitBurst=%r StartLimitIntervalSec=%r' % (what, burst, interval))
    check(system.get('Service', 'TTYVTDisallocate') == 'yes', 'the service leaves its terminal allocated')
    for u in (system, session):
        check(u.get('Service', 'ExecStart') == '/usr/bin/kestrune', 'ExecStart=%r' % u.get('Service', 'ExecStart'))
    verify_unit(root, tmp, SYSTEM_UNIT, False)
    check_exposure(root)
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


def enabled_links(root):
    found = []
    for d, _dirs, files in os.walk(os.path.join(root, 'etc/systemd')):
        found += [os.path.join(d, f) for f in files if f.startswith('kestrune')]
    return found


def main():
    for tool in ('dpkg', 'dpkg-deb', 'dpkg-query', 'dpkg-buildpackage', 'dpkg-shlibdeps', 'dh', 'readelf',
                 'systemd-sysusers', 'systemctl'):
        need(tool)
    deb, kiosk, changes = build_package()
    check_lintian(changes)
    check_control(deb)
    check_kiosk_control(kiosk, deb)
    check_contents(deb)

    tmp = tempfile.mkdtemp(prefix='kestrune-package-')
    try:
        check_hardening(deb, tmp)
        root = fresh_root(tmp)
        env = {'PATH': '/usr/sbin:/usr/bin:/sbin:/bin', 'HOME': tmp, 'LANG': 'C.UTF-8'}
        dpkg(root, env, '-i', deb, kiosk)
        for name in ('kestrune', 'kestrune-kiosk'):
            status = sh('dpkg-query', '--admindir=' + os.path.join(root, 'var/lib/dpkg'), '-W',
                        '-f=${Status}', name).stdout
            check(status == 'install ok installed', '%s in the root: %r' % (name, status))
        for path in expected_files():
            check(os.path.isfile(os.path.join(root, path)), '%s was not installed' % path)
        with open(os.path.join(root, POLICY), 'rb') as f, \
                open(os.path.join(SOURCE, 'packaging', 'kestrune-kiosk.conf'), 'rb') as g:
            check(f.read() == g.read(), 'the installed bus policy is not the one the policy test checks')
        user = check_user(root)
        check(not enabled_links(root), 'installing enabled %r' % enabled_links(root))
        dpkg(root, env, '-i', deb)
        check(check_user(root) == user, 'a reinstall changed the user')

        check_units(root, tmp)
        check_installed_program(root, tmp)

        # The integrator enables the service; a purge must not leave it
        # enabled for a later reinstall to take tty1 again.
        sh('systemctl', '--root=' + root, 'enable', 'kestrune.service', env=env)
        check(enabled_links(root), 'systemctl enable made no link in the root')
        dpkg(root, env, '--purge', 'kestrune-kiosk', 'kestrune')
        left = [p for p in expected_files() | {POLICY} if os.path.lexists(os.path.join(root, p))]
        check(not left, 'a purge left %r' % left)
        check(not enabled_links(root), 'a purge left the service enabled: %r' % enabled_links(root))
        check(accounts(root)[0].get('kestrune') == user, 'a purge removed or changed the user kestrune')
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == '__main__':
    run(main)
