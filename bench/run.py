#!/usr/bin/python3
'''Runs kestrune's benchmarks and prints the tables of docs/benchmarks.md.

  bench/run.py --build DIR [--runs K] [--before-runs K] [--before-max N]
               [--sizes 100,500,1000,2000] [--skip-startup] [--skip-scan]
               [--skip-profile] [--skip-blueman]

Every measured run gets a world of its own (tests/integration/private-bus:
private system and session buses, a fresh simulated BlueZ with hci0) on one
Xvfb (-noreset) started here. Results: Markdown on stdout and in
DIR/bench-results.md, raw JSON lines in DIR/bench-raw.jsonl.
'''

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PRIVATE_BUS = os.path.join(ROOT, 'tests', 'integration', 'private-bus')


def start_xvfb():
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(['Xvfb', '-displayfd', str(write_fd), '-noreset', '-nolisten', 'tcp',
                             '-screen', '0', '1280x800x24'],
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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--build', required=True)
    ap.add_argument('--runs', type=int, default=5)
    ap.add_argument('--before-runs', type=int, default=5)
    ap.add_argument('--before-max', type=int, default=1000,
                    help='largest N measured before the fix (the cost grows with N squared)')
    ap.add_argument('--sizes', default='100,500,1000,2000')
    ap.add_argument('--skip-startup', action='store_true')
    ap.add_argument('--skip-scan', action='store_true')
    ap.add_argument('--skip-profile', action='store_true')
    ap.add_argument('--skip-blueman', action='store_true')
    args = ap.parse_args()

    build = os.path.abspath(args.build)
    kestrune = os.path.join(build, 'src', 'kestrune')
    baseline = os.path.join(build, 'bench', 'bench_baseline')
    mapwatch = os.path.join(build, 'bench', 'bench_mapwatch')
    scan = os.path.join(build, 'bench', 'bench_scan')
    scan_askqt = os.path.join(build, 'bench', 'bench_scan_askqt')
    sizes = [int(n) for n in args.sizes.split(',')]
    raw = open(os.path.join(build, 'bench-raw.jsonl'), 'w')
    report = []

    def emit(text=''):
        print(text, flush=True)
        report.append(text)

    with_blueman = not args.skip_blueman and not args.skip_scan and shutil.which('blueman-manager') is not None
    blueman_runs, kestrune_runs = {}, {}

    def run_blueman(n):
        try:
            r = run_json([sys.executable, '-u', os.path.join(HERE, 'blueman.py'), '--devices', str(n)],
                         dict(os.environ), 1200)
        except (RuntimeError, subprocess.TimeoutExpired) as e:
            r = {'program': 'blueman-manager', 'devices': n, 'error': str(e).splitlines()[0]}
        raw.write(json.dumps(r) + '\n')
        raw.flush()
        return r

    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display)
    env.pop('QT_QPA_PLATFORM', None)
    try:
        emit('Machine: ' + machine())
        emit()
        if not args.skip_startup:
            results = {'kestrune': [], 'baseline': []}
            for i in range(args.runs * 2):
                name = 'kestrune' if i % 2 == 0 else 'baseline'
                prog = kestrune if name == 'kestrune' else baseline
                r = run_json(in_world([mapwatch, '--settle', '1000', '--', prog]), env, 120)
                r['program'] = name
                raw.write(json.dumps(r) + '\n')
                results[name].append(r)
            emit('### Start-up (exec to window mapped; %d runs each, alternating)' % args.runs)
            emit()
            emit('| program | window mapped, ms: median (min–max) | peak RSS, MiB: median (min–max) |')
            emit('|---|---|---|')
            for name in ('kestrune', 'baseline'):
                emit('| %s | %s | %s |' % (name, span([r['map_ms'] for r in results[name]], '%.1f'),
                                           span([r['peak_rss_kib'] / 1024 for r in results[name]], '%.1f')))
            k, b = results['kestrune'], results['baseline']
            emit('| ratio kestrune / baseline (medians) | %.2f | %.2f |'
                 % (med([r['map_ms'] for r in k]) / med([r['map_ms'] for r in b]),
                    med([r['peak_rss_kib'] for r in k]) / med([r['peak_rss_kib'] for r in b])))
            emit()

        if not args.skip_scan:
            emit('### Crowded scan (N devices added in one burst while a scan runs)')
            emit()
            emit('| N | pairing status from | runs | all listed, ms | timer heartbeat gap, ms | input probe wait, ms '
                 '| CPU, s (GUI thread) | simulation / bus daemon CPU, s | RSS at the end, MiB |')
            emit('|---|---|---|---|---|---|---|---|---|')
            for n in sizes:
                for direct in (True, False):
                    if direct and n > args.before_max:
                        emit('| %d | Qt, every report | — | not run: beyond %d devices (N=1,000 took 8.5 min; '
                             'the cost grows with N squared) | | | | | |' % (n, args.before_max))
                        continue
                    runs = args.before_runs if direct else args.runs
                    if direct and n >= 1000:
                        runs = 1
                    rs = []
                    for _ in range(runs):
                        cmd = [scan_askqt if direct else scan, '--devices', str(n), '--timeout', '900']
                        r = run_json(in_world(cmd), env, 1800)
                        raw.write(json.dumps(r) + '\n')
                        raw.flush()
                        rs.append(r)
                        # blueman's run follows each of ours, so that both see
                        # the same state of a shared machine.
                        if not direct and with_blueman:
                            blueman_runs.setdefault(n, []).append(run_blueman(n))
                            kestrune_runs.setdefault(n, []).append(r)
                    emit('| %d | %s | %d | %s | %s | %s | %s (%s) | %s / %s | %s |' % (
                        n, 'Qt, every report' if direct else 'memory (BtPairingStatus)', runs,
                        span([r['all_listed_ms'] for r in rs]), span([r['longest_stall_ms'] for r in rs]),
                        span([r['longest_input_wait_ms'] for r in rs]),
                        span([r['cpu_s'] for r in rs], '%.2f'), span([r['gui_cpu_s'] for r in rs], '%.2f'),
                        span([r['sim_cpu_s'] for r in rs], '%.2f'), span([r['bus_cpu_s'] for r in rs], '%.2f'),
                        span([r['rss_kib'] / 1024 for r in rs], '%.1f')))
            emit()

        if not args.skip_profile and shutil.which('perf'):
            emit('### Where the time goes (perf, self time by thread and symbol)')
            emit()
            for label, n, program in (('Qt, every report', 100, scan_askqt), ('memory', 1000, scan)):
                data = os.path.join(build, 'perf-%s-%d.data' % ('direct' if program == scan_askqt else 'memory', n))
                subprocess.run(in_world(['perf', 'record', '-q', '-F', '999', '-o', data, program,
                                         '--devices', str(n)]),
                               env=env, capture_output=True, timeout=900)
                top = subprocess.run(['perf', 'report', '-i', data, '--stdio', '--no-children',
                                      '--sort', 'comm,dso,symbol', '--percent-limit', '2'],
                                     capture_output=True, text=True).stdout
                emit('N=%d, pairing status from %s:' % (n, label))
                emit()
                emit('```')
                for line in top.splitlines():
                    if line.strip() and not line.startswith('#'):
                        emit(line.rstrip()[:120])
                emit('```')
                emit()

        if not args.skip_blueman:
            emit('### blueman beside kestrune (each blueman run right after a kestrune run of the same N)')
            emit()
            if not with_blueman:
                emit('blueman-manager is not installed (Debian package blueman); not measured.')
            else:
                emit('| N | runs | blueman: all listed, ms | kestrune: all listed, ms | blueman / kestrune (medians) '
                     '| blueman CPU, s | blueman RSS at the end, MiB |')
                emit('|---|---|---|---|---|---|---|')
                for n in sizes:
                    bs = [r for r in blueman_runs.get(n, []) if 'error' not in r]
                    ks = [k for k, b in zip(kestrune_runs.get(n, []), blueman_runs.get(n, [])) if 'error' not in b]
                    if not bs:
                        errors = [r['error'] for r in blueman_runs.get(n, [])]
                        emit('| %d | 0 | not measured: %s | | | | |' % (n, (errors or ['scan not run'])[0][:200]))
                        continue
                    emit('| %d | %d | %s | %s | %.1f | %s | %s |' % (
                        n, len(bs), span([r['all_listed_ms'] for r in bs]), span([r['all_listed_ms'] for r in ks]),
                        med([r['all_listed_ms'] for r in bs]) / med([r['all_listed_ms'] for r in ks]),
                        span([r['cpu_s'] for r in bs], '%.2f'), span([r['rss_kib'] / 1024 for r in bs], '%.1f')))
            emit()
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
