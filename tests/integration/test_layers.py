# SPDX-License-Identifier: MIT
'''The program's layers use only what their link lines allow, and only the
window holds texts for the screen.

Each folder of src/ is a static library. A static library is not linked on
its own, so a call from a lower layer into a higher one (or into QtWidgets)
would build and run unnoticed: the executable links every layer. This test
reads the symbols each library leaves undefined (nm) and fails for every one
that is defined by a library the layer may not use: another layer outside
its list, or a Qt library outside its list (QtWidgets and QtGui belong to the
window alone).
'''

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestrune_harness import check, need  # noqa: E402

# What each layer may use, besides the C and C++ runtimes: the layers below
# it and the Qt libraries it names.
ALLOWED = {
    'tool': ({'Qt5Core'}, set()),
    'adapter': ({'Qt5Core', 'Qt5Bluetooth'}, set()),
    'bluez': ({'Qt5Core', 'Qt5DBus', 'Qt5Bluetooth'}, set()),
    'agent': ({'Qt5Core', 'Qt5DBus', 'Qt5Bluetooth'}, {'bluez'}),
    'window': ({'Qt5Core', 'Qt5Gui', 'Qt5Widgets', 'Qt5DBus', 'Qt5Bluetooth'},
               {'tool', 'adapter', 'bluez', 'agent'}),
    'app': ({'Qt5Core', 'Qt5DBus'}, {'tool'}),
}
QT = ('Qt5Core', 'Qt5Gui', 'Qt5Widgets', 'Qt5DBus', 'Qt5Bluetooth')


def symbols(path, dynamic, defined):
    '''The mangled names nm lists: strongly defined ones, or undefined ones.'''
    args = ['nm', '--format=posix']
    args += ['-D', '--defined-only'] if dynamic else (['--defined-only'] if defined else ['--undefined-only'])
    out = subprocess.run(args + [path], capture_output=True, text=True, check=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 2 or line.endswith(':'):
            continue
        name, kind = parts[0].split('@')[0], parts[1]
        # An archive's weak definitions (inline functions, templates) are
        # made wherever they are used: only its strong ones belong to it.
        if defined and kind not in ('TDBRWVi' if dynamic else 'TDBR'):
            continue
        names.add(name)
    return names


def qt_libraries(binary):
    '''Where the program's Qt libraries are, from the dynamic linker.'''
    found = {}
    out = subprocess.run(['ldd', binary], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        m = re.match(r'\s*lib(Qt5\w+)\.so\S*\s+=>\s+(\S+)', line)
        if m and m.group(1) in QT:
            found[m.group(1)] = m.group(2)
    return found


def main():
    need('nm')
    build = os.environ.get('KESTRUNE_BUILD_DIR') or os.path.join(os.path.dirname(__file__), '..', '..', 'build')
    binary = os.environ.get('KESTRUNE_BINARY') or os.path.join(build, 'src', 'kestrune')
    libraries = {layer: os.path.join(build, 'src', layer, 'libkestrune_%s.a' % layer) for layer in ALLOWED}
    for layer, path in libraries.items():
        check(os.path.exists(path), 'no library for the layer %s at %s' % (layer, path))
    qt = qt_libraries(binary)
    check(set(qt) == set(QT), 'the program does not link every Qt library the table names: %s' % sorted(qt))

    defined = {('layer', layer): symbols(path, False, True) for layer, path in libraries.items()}
    defined.update({('qt', name): symbols(path, True, True) for name, path in qt.items()})
    faults = []
    for layer, path in libraries.items():
        qt_allowed, layers_allowed = ALLOWED[layer]
        undefined = symbols(path, False, False)
        for (kind, owner), names in defined.items():
            if (kind == 'layer' and (owner == layer or owner in layers_allowed)) or \
               (kind == 'qt' and owner in qt_allowed):
                continue
            used = sorted(undefined & names)
            if used:
                demangled = subprocess.run(['c++filt'] + used[:5], capture_output=True, text=True).stdout.split('\n')
                faults.append('%s uses %s (%d symbols), e.g. %s' % (
                    layer, owner, len(used), '; '.join(d for d in demangled if d)))
    check(not faults, 'layers reach past their link lines:\n  ' + '\n  '.join(faults))
    # The check can see a use at all: the window does use QtWidgets.
    check(symbols(libraries['window'], False, False) & defined[('qt', 'Qt5Widgets')],
          'the window library shows no use of QtWidgets: the symbol reading is broken')
    print('every layer uses only what its link line allows')

    # The words on the screen are the window's: no layer below it translates
    # a text (tr() and QCoreApplication::translate leave these undefined).
    translating = {'_ZNK11QMetaObject2trEPKcS1_i', '_ZN16QCoreApplication9translateEPKcS1_S1_i'}
    below = sorted(layer for layer, path in libraries.items()
                   if layer != 'window' and symbols(path, False, False) & translating)
    check(not below, 'layers below the window hold texts for the screen: %s' % ', '.join(below))
    check(symbols(libraries['window'], False, False) & translating,
          'the window library shows no translated text: the symbol reading is broken')
    print('only the window holds texts for the screen')


if __name__ == '__main__':
    main()
