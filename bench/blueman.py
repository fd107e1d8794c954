#!/usr/bin/python3
# SPDX-License-Identifier: MIT
'''blueman's manager window under the same crowd as bench_scan.

  bench/blueman.py --devices N [--timeout S]

A world of its own (tests/integration/kestrune_harness.World: private buses,
the simulated BlueZ with hci0, an Xvfb), then
blueman-applet (the manager refuses to run without it), then blueman-manager.
Once its device list is on the accessibility bus, the simulation adds N
devices in one burst (org.bluez.Mock.AddDevices, as bench_scan does) and the
manager runs under bench/blueman_rows.py, which time-stamps every change of
its Gtk models' row counts; the time until its largest model (the device
list) holds N rows is read from those stamps. Prints one JSON line: time until all N rows are
there, the simulation's emitting time, CPU of blueman-manager over the burst.
'''

import argparse
import json
import os
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), 'tests', 'integration'))

import kestrune_harness as h  # noqa: E402


def cpu_seconds(pid):
    try:
        with open('/proc/%d/stat' % pid) as f:
            fields = f.read().rsplit(')', 1)[1].split()
    except OSError:
        return -1.0
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


def rss_kib(pid):
    try:
        with open('/proc/%d/status' % pid) as f:
            for line in f:
                if line.startswith('VmRSS:'):
                    return int(line.split()[1])
    except OSError:
        pass
    return -1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--devices', type=int, default=100)
    ap.add_argument('--timeout', type=float, default=600)
    ap.add_argument('--setup-timeout', type=float, default=120)
    args = ap.parse_args()

    with h.World('blueman', alias='bench', namespace=False) as world:
        rows_file = os.path.join(world.tmp, 'blueman-rows')
        open(rows_file, 'w').close()
        # Answered before it is asked: on its first start the manager waits in
        # a modal question whether to switch Bluetooth on automatically.
        config = os.path.join(world.tmp, 'config')
        os.makedirs(os.path.join(config, 'glib-2.0', 'settings'))
        with open(os.path.join(config, 'glib-2.0', 'settings', 'keyfile'), 'w') as keyfile:
            keyfile.write('[org/blueman/plugins/powermanager]\nauto-power-on=true\n')
        env = dict(world.env, NO_AT_BRIDGE='1', GTK_MODULES='', XDG_CONFIG_HOME=config, GSETTINGS_BACKEND='keyfile',
                   KESTRUNE_ROWS_FILE=rows_file, KESTRUNE_ROWS_TRACE=os.environ.get('KESTRUNE_ROWS_TRACE', ''))
        world._spawn('blueman-applet', ['blueman-applet'], env=env,
                     stderr=open(os.path.join(world.tmp, 'applet.log'), 'w'))
        h.wait_for(lambda: world._name_on('--session', 'org.blueman.Applet'), 'blueman-applet on the session bus', 60)
        manager = world._spawn('blueman-manager', [sys.executable, os.path.join(HERE, 'blueman_rows.py')], env=env,
                               stderr=open(os.path.join(world.tmp, 'manager.log'), 'w'))
        world.proc = manager

        def stamps():
            # (time, rows of the largest model) per change, oldest first.
            with open(rows_file) as f:
                return [(float(t), int(n)) for t, n in (line.split() for line in f if len(line.split()) == 2)]

        def rows():
            seen = stamps()
            return seen[-1][1] if seen else -1

        def manager_log():
            with open(os.path.join(world.tmp, 'manager.log')) as log:
                return log.read()

        # The manager's window is up once its models exist; give it time to
        # settle as bench_scan does.
        try:
            h.wait_for(lambda: os.path.getsize(rows_file) > 0 or manager.poll() is not None,
                       "blueman-manager's first model", args.setup_timeout)
        except h.Failure:
            sys.stderr.write(manager_log()[-6000:])
            raise
        if manager.poll() is not None:
            raise RuntimeError('blueman-manager exited with %s: %s' % (manager.returncode, manager_log()[-2000:]))
        time.sleep(3.0)
        if rows() > 0:
            raise RuntimeError('blueman-manager lists %d rows before the crowd' % rows())

        done = {}

        def crowd():
            import dbus
            bus = dbus.bus.BusConnection(world.env['DBUS_SYSTEM_BUS_ADDRESS'])
            mock = dbus.Interface(bus.get_object('org.bluez', '/org/bluez'), 'org.bluez.Mock')
            mock.AddDevices('hci0', dbus.UInt32(args.devices), 'C0:FF:EE', timeout=3600)
            done['sim'] = time.monotonic()
        cpu0 = cpu_seconds(manager.pid)
        start = time.monotonic()
        threading.Thread(target=crowd, daemon=True).start()
        seen = 0
        while time.monotonic() - start < args.timeout:
            seen = rows()
            if seen >= args.devices:
                break
            time.sleep(0.02)
        # The model's own time stamp of its N-th row, not our polling's.
        reached = [t for t, n in stamps() if n >= args.devices]
        end = reached[0] if reached else time.monotonic()
        result = {
            'program': 'blueman-manager', 'devices': args.devices, 'complete': seen >= args.devices,
            'listed': seen, 'all_listed_ms': round((end - start) * 1000, 1),
            'sim_emitted_ms': round((done['sim'] - start) * 1000, 1) if 'sim' in done else -1,
            'cpu_s': round(cpu_seconds(manager.pid) - cpu0, 3), 'rss_kib': rss_kib(manager.pid),
        }
        print(json.dumps(result), flush=True)
        return 0 if result['complete'] else 1


if __name__ == '__main__':
    sys.exit(main())
