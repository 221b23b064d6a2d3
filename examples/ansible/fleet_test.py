#!/usr/bin/env python3
"""The example playbook with the collection's modules, run by ansible-playbook
on this machine (-c local) against the test build, its end-to-end data root
and a private CUPS scheduler with two queues of one model, Lab1 and Lab2,
through the real companion:

  1. check mode reports a change in both tasks and changes nothing: no data
     file, no rc file, no queue's PPD;
  2. the run puts every format into the model's files and both queues' PPDs,
     and the settings into the rc file;
  3. a second run reports no change and leaves every file and PPD as it was;
  4. after Lab2 is made anew, the next run reports a change of the formats'
     task, for Lab2 alone, and brings Lab2 in step;
  5. a refused setting and a refused format fail their tasks with the tools'
     own messages, and change nothing;
  6. --check --diff shows the formats and settings before and after.

Usage: fleet_test.py <ansible-playbook> <playbook> <collections dir>
                     <label tool> <settings tool> <companion> <data root>
                     <sample data dir> <private-cupsd> <PPD> <work dir>
"""

import json
import os
import shutil
import socket
import subprocess
import sys

(ANSIBLE, PLAYBOOK, COLLECTIONS, LABEL_EXE, SETTINGS_EXE, COMPANION_EXE, ROOT, DATA,
 PRIVATE_CUPSD, PPD, WORK) = sys.argv[1:12]
MODEL = 'vx810'
INF = os.path.join(ROOT, MODEL, 'bin', 'inf')
CUPS = os.path.join(WORK, 'cups')
BINDIR = os.path.join(WORK, 'bin')
QUEUES = ['Lab1', 'Lab2']
FORMATS = [{'name': 'Shelf Tag', 'width': 62, 'length': 29},
           {'name': 'Crate', 'width': 29, 'length': 90}]
SETTINGS = {'copy': 2, 'media': 'Shelf Tag', 'half': 'DITHER'}
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print('FAIL: ' + what, file=sys.stderr)


def run(argv, **kwargs):
    return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          check=False, **kwargs)


def lp(*argv):
    result = run(list(argv))
    if result.returncode != 0:
        sys.exit('%s failed: %s' % (' '.join(argv), result.stderr))


def served_ppd(queue):
    """The queue's PPD as the scheduler serves it."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
        connection.connect(os.path.join(CUPS, 'cupsd.sock'))
        connection.sendall(('GET /printers/%s.ppd HTTP/1.0\r\nHost: localhost\r\n\r\n'
                            % queue).encode())
        reply = b''
        while True:
            data = connection.recv(65536)
            if not data:
                break
            reply += data
    head, _, body = reply.partition(b'\r\n\r\n')
    if b' 200 ' not in head.split(b'\r\n')[0]:
        sys.exit('the scheduler did not serve the PPD of %s: %r' % (queue, head[:200]))
    return body.decode('latin-1')


def snapshot():
    files = dict((name, open(os.path.join(INF, name), 'rb').read())
                 for name in sorted(os.listdir(INF)))
    files.update(('PPD ' + queue, served_ppd(queue)) for queue in QUEUES)
    return files


def exported():
    result = run([os.path.join(BINDIR, 'svpapertoollpr_' + MODEL), '-P', 'Lab1', '--export'])
    return [line.split('\t') for line in result.stdout.splitlines()]


def playbook(printers, *options):
    """Runs the example playbook on this machine with `printers` as the
    host's solvik_printers; returns each task's result on the host, by the
    task's name: {"changed": ..., "failed": ..., "results": [...]}."""
    variables = os.path.join(WORK, 'vars.json')
    with open(variables, 'w') as out:
        json.dump({'solvik_printers': printers, 'solvik_bindir': BINDIR,
                   'ansible_python_interpreter': sys.executable}, out)
    inventory = os.path.join(WORK, 'inventory.yml')
    with open(inventory, 'w') as out:
        out.write('print_servers:\n  hosts:\n    localhost:\n      ansible_connection: local\n')
    env = dict(os.environ, ANSIBLE_COLLECTIONS_PATH=COLLECTIONS,
               ANSIBLE_CALLBACK_PLUGINS=os.path.join(os.path.dirname(__file__), 'test_callbacks'),
               ANSIBLE_STDOUT_CALLBACK='task_report',
               ANSIBLE_LOCAL_TEMP=os.path.join(WORK, 'tmp'),
               ANSIBLE_REMOTE_TEMP=os.path.join(WORK, 'tmp'), ANSIBLE_NOCOLOR='1',
               ANSIBLE_BECOME_METHOD='su', ANSIBLE_HOME=os.path.join(WORK, 'home'))
    argv = [ANSIBLE, '-i', inventory, '-e', '@' + variables, '-e', 'ansible_become=false',
            PLAYBOOK] + list(options)
    result = run(argv, env=env)
    try:
        report = json.loads(result.stdout)
    except ValueError:
        sys.exit('ansible-playbook printed no JSON (status %d): %s %s'
                 % (result.returncode, result.stdout[-2000:], result.stderr[-2000:]))
    tasks = dict((name, hosts.get('localhost', {})) for name, hosts in report['tasks'].items())
    # A task that never ran fails the check that reads it, not the test.
    for name in (FORMATS_TASK, SETTINGS_TASK):
        tasks.setdefault(name, {'not run': True})
    return tasks


FORMATS_TASK = 'Label formats of each model, in each of its queues'
SETTINGS_TASK = 'Printer settings of each model'
PRINTERS = [{'model': MODEL, 'queues': QUEUES, 'formats': FORMATS, 'settings': SETTINGS}]


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    shutil.rmtree(ROOT, ignore_errors=True)
    for directory in (INF, os.path.join(ROOT, MODEL, 'bin', 'lpd'), BINDIR,
                      os.path.join(WORK, 'tmp'), os.path.join(WORK, 'home')):
        os.makedirs(directory)
    for name in os.listdir(os.path.join(DATA, MODEL)):
        shutil.copy(os.path.join(DATA, MODEL, name), INF)
    shutil.copy(COMPANION_EXE, os.path.join(ROOT, MODEL, 'bin', 'lpd', 'svpapertoolcups'))
    # The tools know their model by the name they are started under.
    os.symlink(LABEL_EXE, os.path.join(BINDIR, 'svpapertoollpr_' + MODEL))
    os.symlink(SETTINGS_EXE, os.path.join(BINDIR, 'svconflpr_' + MODEL))

    lp(PRIVATE_CUPSD, 'start', CUPS)
    try:
        for line in run([PRIVATE_CUPSD, 'env', CUPS]).stdout.splitlines():
            name, _, value = line[len('export '):].partition('=')
            os.environ[name] = value.strip("'")
        os.environ['TMPDIR'] = os.path.join(WORK, 'tmp')
        for queue in QUEUES:
            lp('lpadmin', '-p', queue, '-E', '-v', 'file:///dev/null', '-P', PPD)
        trials()
    finally:
        run([PRIVATE_CUPSD, 'stop', CUPS])
        shutil.rmtree(ROOT, ignore_errors=True)
    if failures:
        sys.exit('%d checks failed' % len(failures))


def trials():
    # 1. Check mode: both tasks would change; nothing changes. (A setting
    #    that selects a format the run would add is refused in check mode,
    #    the format not being there yet: this one selects a standard size.)
    before = snapshot()
    tasks = playbook([dict(PRINTERS[0], settings=dict(SETTINGS, media='62x29'))], '--check')
    check(tasks[FORMATS_TASK].get('changed') is True,
          'check mode: the formats task is not changed: %s' % tasks[FORMATS_TASK])
    check(tasks[SETTINGS_TASK].get('changed') is True,
          'check mode: the settings task is not changed: %s' % tasks[SETTINGS_TASK])
    check(snapshot() == before, 'check mode changed a file or a PPD')
    planned = tasks[FORMATS_TASK].get('results', [{}])[0].get('formats', [])

    # 2. The run puts the formats into the files and both queues, the
    #    settings into the rc file; check mode said which formats, in the
    #    run's order (new IDs are each run's own).
    tasks = playbook(PRINTERS)
    made = tasks[FORMATS_TASK].get('results', [{}])[0].get('formats', [])
    check([(f['name'], f['width'], f['length']) for f in planned]
          == [(f['name'], f['width'], f['length']) for f in made] and len(made) == 2,
          'check mode planned %s, the run made %s' % (planned, made))
    check(tasks[FORMATS_TASK].get('changed') is True, 'the first run did not change the formats')
    check(tasks[SETTINGS_TASK].get('changed') is True, 'the first run did not change the settings')
    formats = exported()
    check(sorted((f[0], f[1], f[2]) for f in formats)
          == sorted((f['name'], str(f['width']), str(f['length'])) for f in FORMATS),
          'the model holds %s' % formats)
    ids = dict((f[0], f[3]) for f in formats)
    for queue in QUEUES:
        ppd = served_ppd(queue)
        for name, label_id in ids.items():
            check('*PageSize %s/%s:' % (label_id, name) in ppd, '%s lacks %s' % (queue, name))
    rc = open(os.path.join(INF, 'sv%src' % MODEL)).read()
    check('\nCopies=2\n' in rc and '\nHalftone=DITHER\n' in rc
          and '\nMediaSize=%s\n' % ids.get('Shelf Tag') in rc, 'the rc file holds %r' % rc)
    result = tasks[FORMATS_TASK]['results'][0]
    check([q['cups']['added'] for q in result['queues']] == [2, 2],
          'the queues needed %s' % result['queues'])

    # 3. Again: nothing changes.
    before = snapshot()
    stamps = dict((name, os.stat(os.path.join(INF, name)).st_mtime_ns) for name in os.listdir(INF))
    tasks = playbook(PRINTERS)
    check(tasks[FORMATS_TASK].get('changed') is False, 'the second run changed the formats')
    check(tasks[SETTINGS_TASK].get('changed') is False, 'the second run changed the settings')
    check(snapshot() == before, 'the second run changed a file or a PPD')
    check(stamps == dict((name, os.stat(os.path.join(INF, name)).st_mtime_ns)
                         for name in os.listdir(INF)), 'the second run rewrote a data file')

    # 4. Lab2 made anew, without the formats: the next run brings it in step.
    lp('lpadmin', '-x', 'Lab2')
    lp('lpadmin', '-p', 'Lab2', '-E', '-v', 'file:///dev/null', '-P', PPD)
    lab1 = served_ppd('Lab1')
    tasks = playbook(PRINTERS)
    check(tasks[FORMATS_TASK].get('changed') is True, 'the run after Lab2 was made anew: no change')
    check(tasks[SETTINGS_TASK].get('changed') is False, 'the run after Lab2 changed the settings')
    result = tasks[FORMATS_TASK]['results'][0]
    check(result['files'] == {'added': 0, 'replaced': 0, 'deleted': 0, 'unchanged': 2}
          and [q['cups'] for q in result['queues']]
          == [{'added': 0, 'removed': 0, 'kept': 2}, {'added': 2, 'removed': 0, 'kept': 0}],
          'after Lab2 was made anew: %s %s' % (result['files'], result['queues']))
    check(served_ppd('Lab1') == lab1, 'Lab1 changed')
    ppd = served_ppd('Lab2')
    check(all('*PageSize %s/' % label_id in ppd for label_id in ids.values()), 'Lab2 lacks a format')

    # 5. Refused values fail with the tools' messages and change nothing.
    before = snapshot()
    refused = [dict(PRINTERS[0], settings={'copy': 1000})]
    tasks = playbook(refused)
    # A loop's task fails when an item fails; the item has the message.
    result = tasks[SETTINGS_TASK].get('results', [{}])[0]
    check(result.get('failed') is True and result.get('changed') is False
          and result.get('msg') == 'Error: -copy 1000 :out of setting range !!',
          'a refused setting: %s' % result)
    refused = [dict(PRINTERS[0], formats=FORMATS + [{'name': 'Wide', 'width': 63, 'length': 29}])]
    tasks = playbook(refused)
    result = tasks[FORMATS_TASK].get('results', [{}])[0]
    message = result.get('msg', '')
    check(result.get('failed') is True and message.endswith(
        ':3: width 63: not a label width (12 29 38 50 54 62 102 103)'),
        'a refused format: %s' % message)
    check(snapshot() == before, 'a refused value changed a file or a PPD')

    # 6. --check --diff: the formats and the settings before and after.
    wanted = [dict(PRINTERS[0], formats=FORMATS + [{'name': 'Parcel', 'width': 62, 'length': 152}],
                   settings=dict(SETTINGS, copy=3))]
    tasks = playbook(wanted, '--check', '--diff')
    diff = tasks[FORMATS_TASK]['results'][0].get('diff', [{}])[0]
    check('Parcel\t62\t152\t' not in diff.get('before', '-')
          and 'Parcel\t62\t152\tSvL_62X1_____063E098' in diff.get('after', ''),
          'the formats diff: %s' % diff)
    diff = tasks[SETTINGS_TASK]['results'][0].get('diff', {})
    check('copy: 2\n' in diff.get('before', '') and 'copy: 3\n' in diff.get('after', ''),
          'the settings diff: %s' % diff)
    check(snapshot() == before, 'the diff run changed a file or a PPD')


if __name__ == '__main__':
    main()
