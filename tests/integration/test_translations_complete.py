# SPDX-License-Identifier: MIT
'''Every text that src/ hands to the translation system has a finished
translation in every translations/kestrune_*.ts, with the same %1-style
markers as the English text (a lost marker would hide a passkey or a device
address). scripts/translations --check runs lupdate on a copy and says which
texts are missing; scripts/translations brings the .ts files up to date.
'''

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestrune_harness import check, run  # noqa: E402

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'translations')


def main():
    r = subprocess.run([SCRIPT, '--check'], capture_output=True, text=True, stdin=subprocess.DEVNULL)
    check(r.returncode == 0, 'translations are not complete (run scripts/translations):\n%s%s'
          % (r.stdout, r.stderr))


if __name__ == '__main__':
    run(main)
