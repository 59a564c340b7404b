#pragma once

// The fake agent tool the sshd fixture's user gets as ~/bin/kelpo (see installKelpoStandIn).
//
// It answers the tool's commands with JSON envelopes from a state file (~/kelpo-state.json, made on
// first use, which tests may write themselves), appends each argument vector as one JSON line to
// ~/kelpo-argv.log, and reads switches (one word a line) from ~/kelpo-switches:
//   banner      a banner line on standard error before the answer
//   protocol20  the snapshot says protocol 20
//   error       every action fails with an error object
//   sleep9      answer only after 9 s
//   hang        never answer (the process ends when its channel is closed)
//   unclosed    the answer lacks its closing "}"
//   huge        a 10 MiB answer
// ~/kelpo-procs.log gets "start PID" and "end PID" around each run, so a test can count the runs
// still alive on the server.
//
// "terminal session control PANE ..." streams ~/kelpo-frames.bin as terminal.frame lines, written
// in pieces cut mid-line and through a multi-byte character, then copies each control line it reads
// to ~/kelpo-control.log. An input line whose text holds Ctrl+D ends the session with
// terminal.closed; so does the end of its input (without the line). With the switch "pace" it
// streams the recording over and over at "rate=" bytes a second for "seconds=" instead (2e6 and 60
// by default), and "kelpo raw-pace" writes the same paced bytes raw, as `cat` would.

namespace qo::test {

inline constexpr char kFakeKelpoScript[] = R"PY(#!/usr/bin/python3
import base64, json, os, select, sys, time

HOME = os.path.expanduser('~')
def path(name): return os.path.join(HOME, name)

def switches():
    try:
        with open(path('kelpo-switches')) as f:
            return {line.strip() for line in f if line.strip()}
    except OSError:
        return set()

def log(name, text):
    with open(path(name), 'a', encoding='utf-8') as f:
        f.write(text + '\n')

DEFAULT_STATE = {
    'protocol': 21,
    'workspaces': [
        {'workspace_id': 'w1', 'label': 'api', 'number': 1, 'focused': True, 'agent_status': 'idle'},
        {'workspace_id': 'w2', 'label': '', 'number': 3, 'focused': False},
    ],
    'agents': [
        {'terminal_id': 't1', 'agent_status': 'working', 'workspace_id': 'w1', 'tab_id': 'b1', 'pane_id': 'p1', 'name': 'builder'},
        {'terminal_id': 't2', 'agent_status': 'blocked', 'workspace_id': 'w1', 'tab_id': 'b1', 'pane_id': 'p2', 'name': 'reviewer'},
    ],
}

def load():
    try:
        with open(path('kelpo-state.json'), encoding='utf-8') as f:
            return json.load(f)
    except (OSError, ValueError):
        return json.loads(json.dumps(DEFAULT_STATE))

def save(state):
    with open(path('kelpo-state.json'), 'w', encoding='utf-8') as f:
        json.dump(state, f)

def wait_for_hangup(seconds=None):
    # Sleeps, but ends as soon as the reader of our output went away (the channel was closed).
    poller = select.poll()
    poller.register(1, select.POLLERR | select.POLLHUP)
    end = None if seconds is None else time.time() + seconds
    while end is None or time.time() < end:
        if poller.poll(100):
            sys.exit(0)

def answer(obj, sw):
    text = json.dumps(obj)
    if 'unclosed' in sw:
        text = text.rstrip('}')
    if 'huge' in sw:
        text = json.dumps({'result': {'padding': 'x' * (10 * 1024 * 1024)}})
    sys.stdout.write(text + '\n')
    sys.stdout.flush()

def action(sw, result):
    if 'error' in sw:
        return {'error': {'code': 1, 'message': 'kelpo says no'}}
    return {'result': result}

def paced_chunks(data, rate, seconds, size=4096):
    # The recording over and over, `rate` bytes a second for `seconds`.
    start = time.time()
    sent = 0
    pos = 0
    while data and time.time() - start < seconds:
        due = start + sent / rate
        if due > time.time():
            time.sleep(due - time.time())
        chunk = data[pos:pos + size]
        pos = (pos + size) % len(data)
        sent += len(chunk)
        yield chunk

def switch_value(sw, name, default):
    for word in sw:
        if word.startswith(name + '='):
            return float(word.split('=', 1)[1])
    return default

def control(pane, argv):
    out = sys.stdout.buffer
    try:
        with open(path('kelpo-frames.bin'), 'rb') as f:
            data = f.read()
    except OSError:
        data = b''
    sw = switches()
    if 'pace' in sw:
        seq = 0
        for chunk in paced_chunks(data, switch_value(sw, 'rate', 2e6), switch_value(sw, 'seconds', 60)):
            out.write(json.dumps({'type': 'terminal.frame', 'seq': seq, 'full': False,
                                  'bytes': base64.b64encode(chunk).decode()}).encode() + b'\n')
            out.flush()
            seq += 1
        data = b''
    stream = b''
    for i in range(0, len(data), 700):
        frame = {'type': 'terminal.frame', 'seq': i, 'full': i == 0, 'bytes': base64.b64encode(data[i:i + 700]).decode()}
        stream += json.dumps(frame).encode() + b'\n'
    stream = b'{"type":"note","text":"\xc3\xa9t\xc3\xa9 \xe2\x82\xac"}\n' + stream
    # Pieces cut inside lines and inside the multi-byte characters of the note line.
    cuts = [3, 22, 30, 31]
    pos = 0
    for cut in cuts + list(range(40, len(stream), 997)):
        if cut <= pos:
            continue
        out.write(stream[pos:cut]); out.flush(); pos = cut
        time.sleep(0.01)
    out.write(stream[pos:]); out.flush()
    log('kelpo-control.log', 'open ' + pane)
    for raw in sys.stdin.buffer:
        line = raw.decode('utf-8', 'replace').rstrip('\n')
        log('kelpo-control.log', line)
        try:
            msg = json.loads(line)
        except ValueError:
            continue
        if msg.get('type') == 'terminal.input' and '\x04' in msg.get('text', ''):
            out.write(b'{"type":"terminal.closed","reason":"exit"}\n'); out.flush()
            break
    log('kelpo-control.log', 'end ' + pane)

def main():
    argv = sys.argv[1:]
    log('kelpo-argv.log', json.dumps(argv))
    sw = switches()
    if argv[:1] == ['raw-pace']:
        # The recording itself, paced as in "pace" (a plain terminal's `cat` of the same bytes).
        with open(path('kelpo-frames.bin'), 'rb') as f:
            data = f.read()
        for chunk in paced_chunks(data, switch_value(sw, 'rate', 2e6), switch_value(sw, 'seconds', 60)):
            sys.stdout.buffer.write(chunk)
            sys.stdout.buffer.flush()
        return
    if argv[:2] == ['terminal', 'session']:
        control(argv[3] if len(argv) > 3 else '', argv)
        return
    known = argv[:2] in (['api', 'snapshot'], ['agent', 'list'], ['agent', 'start'], ['agent', 'send-keys'],
                         ['agent', 'prompt'], ['pane', 'close'], ['workspace', 'create'], ['workspace', 'close'])
    if not known:
        print('kelpo stand-in ' + ' '.join(argv))
        return
    log('kelpo-procs.log', 'start %d' % os.getpid())
    try:
        if 'banner' in sw:
            sys.stderr.write('kelpo 0.9 ready (beta)\n'); sys.stderr.flush()
        if 'hang' in sw:
            wait_for_hangup()
        if 'sleep9' in sw:
            wait_for_hangup(9)
        state = load()
        protocol = 20 if 'protocol20' in sw else state.get('protocol', 21)
        cmd = argv[:2]
        if cmd == ['api', 'snapshot']:
            answer({'result': {'type': 'session_snapshot', 'snapshot': {
                'protocol': protocol, 'version': '0.9', 'workspaces': state['workspaces'], 'agents': state['agents']}}}, sw)
        elif cmd == ['agent', 'list']:
            answer({'result': {'type': 'agent_list', 'agents': state['agents']}}, sw)
        elif cmd == ['agent', 'start']:
            name, kind, pane = argv[2], argv[argv.index('--kind') + 1], argv[argv.index('--pane') + 1]
            if 'error' not in sw:
                state['agents'].append({'terminal_id': 't' + name, 'agent_status': 'idle', 'workspace_id': 'w1',
                                        'tab_id': 'b1', 'pane_id': pane + '.' + name, 'name': name, 'kind': kind})
                save(state)
            answer(action(sw, {'pane_id': pane}), sw)
        elif cmd == ['pane', 'close']:
            if 'error' not in sw:
                state['agents'] = [a for a in state['agents'] if a['pane_id'] != argv[2]]
                save(state)
            answer(action(sw, {}), sw)
        elif cmd == ['workspace', 'create']:
            if 'error' not in sw:
                label = argv[argv.index('--label') + 1] if '--label' in argv else ''
                n = max([w.get('number', 0) for w in state['workspaces']] + [0]) + 1
                state['workspaces'].append({'workspace_id': 'w%d' % (n + 100), 'label': label, 'number': n, 'focused': False})
                save(state)
            answer(action(sw, {}), sw)
        elif cmd == ['workspace', 'close']:
            if 'error' not in sw:
                state['workspaces'] = [w for w in state['workspaces'] if w['workspace_id'] != argv[2]]
                save(state)
            answer(action(sw, {}), sw)
        else:
            answer(action(sw, {}), sw)
    finally:
        log('kelpo-procs.log', 'end %d' % os.getpid())

main()
)PY";

}  // namespace qo::test
