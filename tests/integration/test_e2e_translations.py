# SPDX-License-Identifier: MIT
'''The window speaks the language of the system locale.

Under zh_CN.UTF-8 (a real locale, built with localedef into a temporary
directory and found through LOCPATH) every text of the window and of a
question is Chinese, the question's buttons are translated too and still
answer BlueZ, and the system log stays English. Under C the English
texts stay as they are.
'''

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestrune_harness import Scenario, build_locale, check, run, wait_for  # noqa: E402

REMOTE = '5C:F3:70:8B:12:9A'
A2DP = '0000110d-0000-1000-8000-00805f9b34fb'
CJK = re.compile('[\u3000-\u303f\u4e00-\u9fff\uff00-\uffef]')

# (locale, the window's texts by role, the question's heading and service, its Yes and No)
CASES = [
    ('C', {
        'dialog': ['Bluetooth Scanner'],
        'push button': ['Scan', 'Clear', 'Quit'],
        'check box': ['Bluetooth Powered On', 'Discoverable'],
        'label': ['Paired Devices', 'Available Devices', 'Local Bluetooth Device name:  kestrune-e2e'],
        'panel': ['Local Device'],
    }, ('Allow this device to use a service?', 'audio streaming (A2DP)\n%s' % A2DP), 'Yes', 'No'),
    ('zh_CN.UTF-8', {
        'dialog': ['蓝牙扫描器'],
        'push button': ['扫描', '清除', '退出'],
        'check box': ['开启蓝牙', '可被发现'],
        'label': ['已配对设备', '可用设备', '本机蓝牙设备名称：kestrune-e2e'],
        'panel': ['本机设备'],
    }, ('允许此设备使用服务吗？', '音频流（A2DP）\n%s' % A2DP), '是', '否'),
]


def one_locale(locale_dir, lang, texts, question, yes_name, no_name):
    env = {'LANG': lang}
    if lang != 'C':
        build_locale(locale_dir, lang)
        env['LOCPATH'] = locale_dir
    with Scenario('translations') as w:
        w.mock('AddDevice', w.adapter, REMOTE, 'Somebody else')
        w.start_program(extra_env=env)
        dialog = w.find('dialog', texts['dialog'][0])
        for role, names in texts.items():
            for name in names:
                w.find(role, name, root=dialog)
        wait_for(lambda: str(w.mock('GetDefaultAgent')) == '/org/kestrune/agent', 'the program\'s agent')

        w.mock('AskAuthorizeService', w.adapter, REMOTE, A2DP)
        heading, service = question
        label = w.find('label', pred=lambda acc: service in (acc.get_name() or ''))
        box = label.get_parent()
        w.find('label', heading, root=box)
        w.find('push button', yes_name, root=box)
        no = w.find('push button', no_name, root=box)
        wait_for(lambda: w.has_state(no, 'enabled'), 'the question to take presses')
        w.click(no)
        reply = wait_for(lambda: [r for r in w.agent_replies() if r.startswith('AuthorizeService')],
                         'the agent\'s answer to the authorization')
        check(len(reply) == 1 and reply[0].startswith('AuthorizeService %s %s refused' % (w.device_path(REMOTE), A2DP)),
              '%r under %s gave %r' % (no_name, lang, reply))

        w.click(w.find('push button', texts['push button'][2], root=dialog))
        check(w.wait_exit() == 0, 'Quit did not end the program with status 0 under %s' % lang)
        records = w.syslog.records()
        check(any(r.text == '(debug): kestrune main ' for r in records), 'no start-up record under %s' % lang)
        foreign = [r for r in records if CJK.search(r.text)]
        check(not foreign, 'the log is not English under %s: %r' % (lang, foreign[:3]))
        w.check_quiet()


def main():
    # libatspi stays on the first accessibility bus it meets: each locale
    # runs in a process (and a world) of its own.
    for index, case in enumerate(CASES):
        r = subprocess.run([sys.executable, os.path.abspath(__file__), str(index)])
        check(r.returncode == 0, 'the window under %s is not as it should be (above)' % case[0])


def one_case():
    locale_dir = tempfile.mkdtemp(prefix='kestrune-locale-')
    try:
        one_locale(locale_dir, *CASES[int(sys.argv[1])])
    finally:
        shutil.rmtree(locale_dir, ignore_errors=True)


if __name__ == '__main__':
    run(one_case if len(sys.argv) > 1 else main)
