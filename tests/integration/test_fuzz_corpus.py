# SPDX-License-Identifier: MIT
'''The bridge fuzzer's seed corpus, run once through the fuzz target.

Builds fuzz/ with clang (scripts/fuzz --corpus) into the build directory and
runs every committed corpus file: the reader's checks (nothing ever written to
the tool and no prompt signalled, whatever its output holds; pieces of at most
511 bytes; no unmasked code in the log) must hold on real bluetoothctl output. clang is
part of what scripts/test installs; without it this test fails rather than
skips.
'''

import glob
import os
import shutil
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CORPUS = os.path.join(ROOT, 'fuzz', 'corpus')


def arrivals(path):
    '''The bytes of a corpus file's records, joined.'''
    data = open(path, 'rb').read()
    out = b''
    at = 0
    while at + 3 <= len(data):
        _flags, length = struct.unpack('<BH', data[at:at + 3])
        out += data[at + 3:at + 3 + length]
        at += 3 + length
    return out


def main():
    if shutil.which('clang++') is None:
        print('clang++ is missing: install clang and libclang-rt-14-dev (scripts/test does)')
        return 1
    files = sorted(glob.glob(os.path.join(CORPUS, '*')))
    text = b''.join(arrivals(f) for f in files)
    # A corpus that lost its prompts would pass without testing anything.
    for needed in (b'[agent] Confirm passkey', b'[agent] Authorize service', b'Request canceled'):
        if needed not in text:
            print('the seed corpus holds no %r; recapture it with fuzz/capture-corpus' % needed)
            return 1

    build = os.path.join(os.environ.get('KESTRUNE_BUILD_DIR', os.path.join(ROOT, 'build')), 'fuzz')
    env = dict(os.environ, KESTRUNE_FUZZ_BUILD=build)
    result = subprocess.run([os.path.join(ROOT, 'scripts', 'fuzz'), '--corpus'], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    ran = result.stdout.count('Executed ')
    if result.returncode != 0 or ran != len(files):
        print(result.stdout)
        print('fuzz target: exit %d, %d of %d corpus files run' % (result.returncode, ran, len(files)))
        return 1
    print('%d corpus files, %d bytes of bluetoothctl output: no finding' % (len(files), len(text)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
