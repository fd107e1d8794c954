#!/usr/bin/python3
'''blueman's manager window under the same crowd as bench_scan.

  bench/blueman.py --devices N [--timeout S]

A world of its own (tests/integration/kestrune_harness.World: private buses,
the simulated BlueZ with hci0, an Xvfb and the accessibility bus), then
blueman-applet (the manager refuses to run without it), then blueman-manager.
Once its device list is on the accessibility bus, the simulation adds N
devices in one burst (org.bluez.Mock.AddDevices, as bench_scan does) and the
list's row count is read through AT-SPI (Table.get_n_rows on its tree view)
every 20 ms until it shows N. Prints one JSON line: time until all N rows are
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
        # A query libatspi never returns from must not leave the world
        # running: the watchdog stops it, each process by its pid.
        def watchdog():
            time.sleep(args.setup_timeout + args.timeout)
            print('bench/blueman.py: gave up (stuck in an AT-SPI query)', file=sys.stderr, flush=True)
            world.close()
            os._exit(3)
        threading.Thread(target=watchdog, daemon=True).start()
        env = dict(world.env, NO_AT_BRIDGE='0', GTK_MODULES='', XDG_CONFIG_HOME=os.path.join(world.tmp, 'config'))
        world._spawn('blueman-applet', ['blueman-applet'], env=env,
                     stderr=open(os.path.join(world.tmp, 'applet.log'), 'w'))
        h.wait_for(lambda: world._name_on('--session', 'org.blueman.Applet'), 'blueman-applet on the session bus', 60)
        manager = world._spawn('blueman-manager', ['blueman-manager'], env=env,
                               stderr=open(os.path.join(world.tmp, 'manager.log'), 'w'))
        world.proc = manager
        Atspi = world.atspi()
        print("manager started", file=sys.stderr, flush=True)
        app = world.app(60)
        print("on the a11y bus", file=sys.stderr, flush=True)

        def find_table():
            todo = [app]
            while todo:
                node = todo.pop(0)
                try:
                    if node.get_role() in (Atspi.Role.TREE_TABLE, Atspi.Role.TABLE):
                        return node
                    todo.extend(node.get_child_at_index(i) for i in range(node.get_child_count()))
                except Exception:
                    continue
            return None
        table = h.wait_for(find_table, "blueman-manager's device list", 60)
        print("table", rows(), file=sys.stderr, flush=True)

        def rows():
            try:
                return Atspi.Table.get_n_rows(table)
            except Exception:
                return -1
        h.wait_for(lambda: rows() == 0, 'an empty device list', 30)
        time.sleep(1.0)  # settle, as bench_scan does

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
        end = time.monotonic()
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
