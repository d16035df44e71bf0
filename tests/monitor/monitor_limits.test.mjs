// The monitor's bounds end to end: what clients that hang up, hold their
// requests unfinished or send too much cost it, and what it then writes to
// standard error. CPU time comes from /proc, over a window, as a check that
// nothing spins (not a timing).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  boardEnv, buildDir, makeBoard, pageMessage, pageSocket, startNode, stopAll, waitUntil, wsFrame,
} from './monitor_harness.mjs';

let board, monitor;

function cpuSeconds(pid) {
  return Number(fs.readFileSync(`/proc/${pid}/schedstat`, 'utf8').split(' ')[0]) / 1e9;
}

function openDescriptors(pid) {
  return fs.readdirSync(`/proc/${pid}/fd`).length;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// CPU the monitor used over `ms`, in seconds.
async function cpuOver(ms) {
  const before = cpuSeconds(monitor.process.pid);
  await sleep(ms);
  return cpuSeconds(monitor.process.pid) - before;
}

// The monitor under a limit (`ulimit` words); null when it did not start.
async function startLimitedMonitor(limit = '-n 64', on = board) {
  const child = spawn('sh', ['-c', `ulimit ${limit} && exec "${path.join(buildDir, 'zorva-monitor')}" --listen 127.0.0.1:0`],
    { env: boardEnv(on), stdio: ['ignore', 'pipe', 'pipe'] });
  on.processes.push(child);
  let out = '';
  let err = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { err += d; });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  await waitUntil('the monitor to start',
    () => /token is in \S+\n/.test(out) || child.exitCode !== null || child.signalCode !== null, 10000);
  const url = (out.match(/open (http:\S+)/) || [])[1];
  if (!url) return null;
  const tokenFile = out.match(/token is in (\S+)/)[1];
  const token = fs.readFileSync(tokenFile, 'utf8').trim();
  return { process: child, url, port: Number(new URL(url).port), token, tokenFile, exited, stderr: () => err };
}

function connect(port, text) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.on('error', () => {});
    socket.on('data', () => {});
    socket.once('connect', () => {
      if (text) socket.write(text);
      resolve(socket);
    });
  });
}

// How long until the monitor closes a connection that wrote `text`.
async function closedAfterMs(port, text, ms = 10000) {
  const socket = await connect(port, text);
  const start = Date.now();
  await Promise.race([new Promise((resolve) => socket.once('close', resolve)), sleep(ms)]);
  socket.destroy();
  return Date.now() - start;
}

before(async () => {
  board = makeBoard(1);
  const node = await startNode(board, 1);
  await node.caller.waitFor('Press any key', 20000);
  // Under a small descriptor limit a few dozen connections fill it: what it
  // does at the limit is what a board with many pages meets.
  monitor = await startLimitedMonitor();
  if (!monitor) throw new Error('the monitor did not start');
});

after(async () => {
  if (board) await stopAll(board);
});

test('clients that hang up, before or in the middle of an answer, cost nothing', async () => {
  const baseline = openDescriptors(monitor.process.pid);
  // More half-open requests than the descriptors allow, then whole ones
  // whose clients leave before they are answered.
  const sockets = [];
  for (let i = 0; i < 70; ++i) sockets.push(await connect(monitor.port, 'GET / HTTP/1.1\r\nHost: x\r\n'));
  for (let i = 0; i < 10; ++i) sockets.push(await connect(monitor.port, 'GET / HTTP/1.1\r\nHost: x\r\n\r\n'));
  assert.ok(await cpuOver(1000) < 0.05, 'busy while the requests are held');
  for (const socket of sockets) socket.destroy();
  await waitUntil('every hung-up connection closed', () => openDescriptors(monitor.process.pid) <= baseline, 2000)
    .catch(() => assert.fail(`descriptors: ${openDescriptors(monitor.process.pid)} against ${baseline} before`));
  assert.ok(await cpuOver(2000) < 0.05, 'busy after the clients hung up');
  for (let i = 0; i < 200; ++i) (await connect(monitor.port, 'GET /xterm.js HTTP/1.1\r\nHost: x\r\n\r\n')).destroy();
  await sleep(300);
  assert.ok(await cpuOver(2000) < 0.05, 'busy after clients left in the middle of an answer');
  const answer = await fetch(monitor.url);
  assert.equal(answer.status, 200, 'the monitor still answers');
});

test('bad requests are counted on standard error, not written one by one', async () => {
  const before = monitor.stderr().split('\n').length;
  const tooLong = 'GET / HTTP/1.1\r\nHost: x\r\nX-Filler: ' + 'a'.repeat(9000) + '\r\n\r\n';
  for (let i = 0; i < 300; ++i) await closedAfterMs(monitor.port, tooLong, 2000);
  const written = monitor.stderr().split('\n').length - before;
  assert.ok(written <= 2, `lines written for 300 bad requests: ${written}\n${monitor.stderr()}`);
});

test('what is held unfinished or is too long is closed', async () => {
  const origin = 'http://' + new URL(monitor.url).host;
  const admit = pageMessage('a', 0, monitor.token);
  const header = (length) => {
    const frame = wsFrame(2, Buffer.alloc(length));
    return frame.subarray(0, frame.length - length);
  };
  const [request, unfinished, tooLong, headerOnly] = await Promise.all([
    closedAfterMs(monitor.port, 'GET / HTTP/1.1\r\nHost: x\r\n'),
    pageSocket(monitor.url, {
      origin, firstMessage: admit, ms: 10000,
      onFrame: (frame, r) => {
        if (frame.type !== 'A') return;
        r.socket.write(Buffer.concat([header(100), Buffer.alloc(10)]));
        r.sentAt = Date.now();
      },
    }),
    pageSocket(monitor.url, {
      origin, firstMessage: admit, ms: 10000,
      onFrame: (frame, r) => {
        if (frame.type !== 'A') return;
        r.socket.write(Buffer.concat([header(1 << 20), Buffer.alloc(100)]));
        r.sentAt = Date.now();
      },
    }),
    // Stopped inside a frame's header, a page cannot answer the pings.
    pageSocket(monitor.url, {
      origin, firstMessage: admit, ms: 15000, answerPings: false,
      onFrame: (frame, r) => {
        if (frame.type !== 'A') return;
        r.socket.write(header(100).subarray(0, 1));
        r.sentAt = Date.now();
      },
    }),
  ]);
  assert.ok(request < 8000, `an unfinished request held for ${request} ms`);
  assert.equal(unfinished.ended, 'closed', 'an unfinished message');
  assert.ok(unfinished.endedAt - unfinished.sentAt < 8000, `held ${unfinished.endedAt - unfinished.sentAt} ms`);
  assert.equal(tooLong.closeCode, 4002, 'a message announced at 1 MiB');
  assert.equal(headerOnly.ended, 'closed', 'a frame stopped in its header');
  assert.ok(headerOnly.endedAt - headerOnly.sentAt < 14000, `held ${headerOnly.endedAt - headerOnly.sentAt} ms`);
});

// A node that says it sends a frame far longer than any screen: the view
// is closed at once, its tile goes, and the monitor keeps nothing of it.
test('a frame longer than a screen from a node closes its view', async () => {
  const socketPath = path.join(board.attach, 'node7.sock');
  const closed = [];
  const server = net.createServer((connection) => {
    connection.on('error', () => {});
    connection.once('data', () => {
      const hello = Buffer.from('zorva-attach 1 node=7 rows=25 cols=80');
      const welcome = Buffer.concat([Buffer.from([72]), Buffer.alloc(4), hello]);
      welcome.writeUInt32LE(hello.length, 1);
      const screen = Buffer.alloc(5 + 1000);
      screen[0] = 83;
      screen.writeUInt32LE(1 << 20, 1);
      connection.write(Buffer.concat([welcome, screen]));
      const sent = Date.now();
      connection.once('close', () => closed.push(Date.now() - sent));
    });
  });
  await new Promise((resolve) => server.listen(socketPath, resolve));
  try {
    const got = await pageSocket(monitor.url, {
      origin: 'http://' + new URL(monitor.url).host, firstMessage: pageMessage('a', 0, monitor.token),
      until: (r) => r.frames.some((f) => f.type === 'G' && f.node === 7),
    });
    assert.equal(got.ended, 'until', 'node 7 left the page');
    await waitUntil('the view to close', () => closed.length > 0, 2000);
    assert.ok(closed[0] < 1000, `closed after ${closed[0]} ms`);
    assert.match(got.frames.filter((f) => f.node === 7).map((f) => f.type).join(''), /^N?K?G$/);
  } finally {
    server.close();
  }
});

// Out of memory while pages join: from the smallest address-space limit the
// monitor starts under, up, until one run serves every page. Each run ends
// with exit 203, its line and no token file, or serves; never by a signal.
// A sanitized monitor maps far more address space than any limit leaves.
const sanitized = process.env.ZORVA_SANITIZED === 'ON';
test('out of memory ends with exit 203, never an abort', { skip: sanitized && 'a sanitized build' }, async () => {
  // Six nodes, so each page costs the monitor six attach connections.
  const nodesBoard = makeBoard(6);
  try {
    for (let node = 1; node <= 6; ++node) await (await startNode(nodesBoard, node)).caller.waitFor('Press any key', 20000);
    await outOfMemoryRuns(nodesBoard);
  } finally {
    await stopAll(nodesBoard);
  }
});

async function outOfMemoryRuns(on) {
  let limitKb = 8192;
  let monitorAt = null;
  while (!(monitorAt = await startLimitedMonitor(`-v ${limitKb}`, on))) {
    limitKb += 128;
    assert.ok(limitKb < 262144, 'the monitor never started');
  }
  const ends = [];
  for (let run = 0; run < 12; ++run, limitKb += 128) {
    const m = monitorAt || await startLimitedMonitor(`-v ${limitKb}`, on);
    monitorAt = null;
    if (!m) continue;
    const origin = 'http://' + new URL(m.url).host;
    const pages = await Promise.all(Array.from({ length: 30 }, () => pageSocket(m.url, {
      origin, firstMessage: pageMessage('a', 0, m.token), ms: 4000, until: (r) => r.messages.includes('S'),
    })));
    const served = pages.every((p) => p.ended === 'until');
    m.process.kill('SIGTERM');
    const end = await m.exited;
    ends.push(`${limitKb} KB: ${end.code ?? end.signal}`);
    assert.equal(end.signal, null, `ended by a signal: ${ends.join(', ')}\n${m.stderr()}`);
    if (end.code === 203) {
      assert.match(m.stderr(), /zorva-monitor: Not enough memory \(exit 203\)\n$/);
      assert.equal(fs.existsSync(m.tokenFile), false, 'the token file is left');
    } else {
      assert.equal(end.code, 0, m.stderr());
    }
    if (served && end.code === 0) break;
  }
  assert.ok(ends.some((e) => e.endsWith(': 203')), `no run ran out of memory: ${ends.join(', ')}`);
}
