#!/usr/bin/python3
# SPDX-License-Identifier: MIT
'''Runs kestrune's benchmarks and prints the tables of docs/benchmarks.md.

  bench/run.py --build DIR [--compare DIR] [--runs K] [--large-runs K]
               [--blueman-runs K] [--sizes 200,2000] [--cpus LIST]
               [--profile]
               [--skip-startup] [--skip-scan] [--skip-blueman]

Every measured run gets a world of its own (tests/integration/private-bus:
private system and session buses, a fresh simulated BlueZ with hci0) on one
Xvfb (-noreset) started here.

The programs are measured in turns, one run of each before the next run of
any (kestrune, the --compare build's kestrune, the floor, blueman), so that
the load of a shared machine falls on all of them alike. Crowd figures are
also given as ratios to the floor program (bench_scan --floor: one
object-manager subscription and a list), start-up figures as ratios to a
bare dialog. --cpus runs everything, the X server included, on those CPUs
only (taskset), as on a device with few cores. N at or above 1,000 gets
--large-runs runs (the input-wait target counts every run); blueman, which
takes most of a minute per run at 2,000, only the first --blueman-runs.

Results: Markdown on stdout and in DIR/bench-results.md, raw JSON lines in
DIR/bench-raw.jsonl.
'''

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PRIVATE_BUS = os.path.join(ROOT, 'tests', 'integration', 'private-bus')


def start_xvfb(cpus=''):
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(pinned(['Xvfb', '-displayfd', str(write_fd), '-noreset', '-nolisten', 'tcp',
                             '-screen', '0', '1280x800x24'], cpus),
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        display = pipe.readline().strip()
    if not display:
        raise RuntimeError('Xvfb did not start')
    return proc, ':' + display


def run_json(cmd, env, timeout):
    r = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=timeout)
    for line in r.stdout.splitlines():
        if line.startswith('{'):
            return json.loads(line)
    raise RuntimeError('no result from %s (exit %d): %s' % (' '.join(cmd), r.returncode, r.stderr[-2000:]))


def in_world(cmd):
    return [PRIVATE_BUS, '--adapter', 'hci0', 'bench', '--'] + cmd


def med(values):
    return statistics.median(values)


def span(values, fmt='%.0f'):
    return (fmt + ' (' + fmt + '–' + fmt + ')') % (med(values), min(values), max(values))


def machine():
    def out(cmd):
        try:
            return subprocess.run(cmd, capture_output=True, text=True).stdout.strip()
        except OSError:
            return '?'
    model = '?'
    for line in out(['lscpu']).splitlines():
        if line.startswith('Model name:'):
            model = line.split(':', 1)[1].strip()
    def version(pkg):
        return out(['dpkg-query', '-W', '-f=${Version}', pkg]) or '?'
    return ('%s, %d cores; Qt %s (qtconnectivity %s), BlueZ %s (simulated: python3-dbusmock %s), Xvfb'
            % (model, os.cpu_count(), version('libqt5core5a'), version('libqt5bluetooth5'),
               version('bluez'), version('python3-dbusmock')))


def pinned(cmd, cpus):
    return (['taskset', '-c', cpus] + cmd) if cpus else cmd


def load_average():
    try:
        with open('/proc/loadavg') as f:
            return ' '.join(f.read().split()[:3])
    except OSError:
        return '?'


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--build', required=True)
    ap.add_argument('--compare', help='a second build of kestrune, measured in the same turns ("before")')
    ap.add_argument('--label', default='kestrune')
    ap.add_argument('--compare-label', default='kestrune before')
    ap.add_argument('--runs', type=int, default=5)
    ap.add_argument('--large-runs', type=int, default=10)
    ap.add_argument('--blueman-runs', type=int, default=5)
    ap.add_argument('--sizes', default='200,2000')
    ap.add_argument('--cpus', default='', help='e.g. 0,1: every process of the run on these CPUs only')
    ap.add_argument('--profile', action='store_true', help='perf profiles of the floor and kestrune at 2,000')
    ap.add_argument('--skip-startup', action='store_true')
    ap.add_argument('--skip-scan', action='store_true')
    ap.add_argument('--skip-blueman', action='store_true')
    args = ap.parse_args()

    def tools(build):
        build = os.path.abspath(build)
        return {'kestrune': os.path.join(build, 'src', 'kestrune'),
                'scan': os.path.join(build, 'bench', 'bench_scan')}
    build = os.path.abspath(args.build)
    baseline = os.path.join(build, 'bench', 'bench_baseline')
    mapwatch = os.path.join(build, 'bench', 'bench_mapwatch')
    variants = [(args.label, tools(build))]
    if args.compare:
        variants.append((args.compare_label, tools(args.compare)))
    sizes = [int(n) for n in args.sizes.split(',')]
    cpus = args.cpus
    raw = open(os.path.join(build, 'bench-raw.jsonl'), 'w')
    report = []

    def emit(text=''):
        print(text, flush=True)
        report.append(text)

    def record(r):
        r['cpus'] = cpus or 'all'
        r['load'] = load_average()
        raw.write(json.dumps(r) + '\n')
        raw.flush()
        return r

    with_blueman = not args.skip_blueman and shutil.which('blueman-manager') is not None
    loads = []

    def run_blueman(n):
        try:
            r = run_json(pinned([sys.executable, '-u', os.path.join(HERE, 'blueman.py'), '--devices', str(n)], cpus),
                         dict(os.environ), 1200)
        except (RuntimeError, subprocess.TimeoutExpired) as e:
            r = {'program': 'blueman-manager', 'devices': n, 'error': str(e).splitlines()[0]}
        r['program'] = 'blueman'
        return record(r)

    xvfb, display = start_xvfb(cpus)
    env = dict(os.environ, DISPLAY=display)
    env.pop('QT_QPA_PLATFORM', None)
    # A stopped run (SIGTERM) still ends its X server.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        emit('Machine: ' + machine())
        emit('CPUs used: ' + (cpus + ' (taskset), X server included' if cpus else 'all %d' % os.cpu_count()))
        emit('Load average at the start: ' + load_average())
        emit()
        if not args.skip_startup:
            programs = [(name, t['kestrune']) for name, t in variants] + [('bare dialog', baseline)]
            results = {name: [] for name, _ in programs}
            for _ in range(args.runs):
                for name, prog in programs:
                    r = run_json(pinned(in_world([mapwatch, '--settle', '1000', '--', prog]), cpus), env, 120)
                    r['program'] = name
                    results[name].append(record(r))
            loads.append(load_average())
            emit('### Start-up (exec to window mapped and to its first frame; %d runs each, in turns)' % args.runs)
            emit()
            emit('| program | window mapped, ms | first frame, ms | peak RSS, MiB | ratio to the bare dialog '
                 '(mapped / frame / RSS) |')
            emit('|---|---|---|---|---|')
            bare = results['bare dialog']
            for name, _ in programs:
                rs = results[name]
                emit('| %s | %s | %s | %s | %.2f / %.2f / %.2f |' % (
                    name, span([r['map_ms'] for r in rs], '%.1f'), span([r['frame_ms'] for r in rs], '%.1f'),
                    span([r['peak_rss_kib'] / 1024 for r in rs], '%.1f'),
                    med([r['map_ms'] for r in rs]) / med([r['map_ms'] for r in bare]),
                    med([r['frame_ms'] for r in rs]) / med([r['frame_ms'] for r in bare]),
                    med([r['peak_rss_kib'] for r in rs]) / med([r['peak_rss_kib'] for r in bare])))
            emit()

        if not args.skip_scan:
            emit('### Crowded scan (N devices added in one burst while a scan runs; programs in turns)')
            emit()
            emit('| N | program | runs | all listed, ms | ratio to the floor (medians) | input probe wait, ms '
                 '| runs with a wait under 100 ms | timer heartbeat gap, ms | CPU, s (GUI thread) '
                 '| simulation done, ms | RSS at the end, MiB |')
            emit('|---|---|---|---|---|---|---|---|---|---|---|')
            details = []
            for n in sizes:
                runs = args.large_runs if n >= 1000 else args.runs
                results = {}
                order = [(name, [t['scan']]) for name, t in variants]
                order.insert(1, ('floor', [variants[0][1]['scan'], '--floor']))
                for i in range(runs):
                    for name, scan in order:
                        r = run_json(pinned(in_world(scan + ['--devices', str(n), '--timeout', '900']), cpus), env, 1800)
                        r['program'] = name
                        results.setdefault(name, []).append(record(r))
                    if with_blueman and i < args.blueman_runs:
                        results.setdefault('blueman', []).append(run_blueman(n))
                loads.append(load_average())
                floor = med([r['all_listed_ms'] for r in results['floor']])
                for name, rs in results.items():
                    ok = [r for r in rs if 'error' not in r]
                    if not ok:
                        emit('| %d | %s | 0 | not measured: %s | | | | | | | |' % (n, name, rs[0]['error'][:200]))
                        continue
                    listed = [r['all_listed_ms'] for r in ok]
                    if name == 'blueman':
                        emit('| %d | blueman | %d | %s | %.2f | | | | %s | %s | %s |' % (
                            n, len(ok), span(listed), med(listed) / floor, span([r['cpu_s'] for r in ok], '%.2f'),
                            span([r['sim_emitted_ms'] for r in ok]), span([r['rss_kib'] / 1024 for r in ok], '%.1f')))
                        continue
                    waits = [r['longest_input_wait_ms'] for r in ok]
                    emit('| %d | %s | %d | %s | %.2f | %s | %d of %d | %s | %s (%s) | %s | %s |' % (
                        n, name, len(ok), span(listed), med(listed) / floor, span(waits),
                        sum(1 for w in waits if w < 100), len(waits), span([r['longest_stall_ms'] for r in ok]),
                        span([r['cpu_s'] for r in ok], '%.2f'), span([r['gui_cpu_s'] for r in ok], '%.2f'),
                        span([r['sim_emitted_ms'] for r in ok]), span([r['rss_kib'] / 1024 for r in ok], '%.1f')))
                    details.append('N=%d, %s, run by run (all listed / input probe wait, ms): %s' % (
                        n, name, ', '.join('%.0f / %.0f' % (r['all_listed_ms'], r['longest_input_wait_ms'])
                                           for r in ok)))
            emit()
            for line in details:
                emit(line)
                emit()

        if args.profile and shutil.which('perf'):
            emit('### Where the time goes (perf, N=2,000, self time by thread and symbol)')
            emit()
            for label, extra in (('floor', ['--floor']), (variants[0][0], [])):
                data = os.path.join(build, 'perf-%s-2000.data' % label.replace(' ', '-'))
                subprocess.run(pinned(in_world(['perf', 'record', '-q', '-F', '999', '-o', data,
                                                variants[0][1]['scan'], '--devices', '2000'] + extra), cpus),
                               env=env, capture_output=True, timeout=900)
                top = subprocess.run(['perf', 'report', '-i', data, '--stdio', '--no-children',
                                      '--sort', 'comm,dso,symbol', '--percent-limit', '2'],
                                     capture_output=True, text=True).stdout
                emit('%s:' % label)
                emit()
                emit('```')
                for line in top.splitlines():
                    if line.strip() and not line.startswith('#'):
                        emit(line.rstrip()[:120])
                emit('```')
                emit()
        if not args.skip_blueman and not with_blueman:
            emit('blueman-manager is not installed (Debian package blueman); blueman not measured.')
            emit()
        emit('Load average after each part: ' + '; '.join(loads + [load_average()]))
    finally:
        raw.close()
        xvfb.terminate()
        try:
            xvfb.wait(5)
        except subprocess.TimeoutExpired:
            xvfb.kill()
        with open(os.path.join(build, 'bench-results.md'), 'w') as f:
            f.write('\n'.join(report) + '\n')


if __name__ == '__main__':
    sys.exit(main())
