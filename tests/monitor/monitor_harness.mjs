// What the monitor's browser test, its benchmarks and the demo share: a
// demo board in a private folder, headless door nodes with TCP callers, the
// monitor, and Debian's Chromium driven through playwright-core.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

export const buildDir = process.env.ZORVA_BUILD_DIR || path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../build');
const npmDir = process.env.ZORVA_NPM_DIR || path.join(buildDir, 'monitor-npm');

export function chromiumPath() {
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch { /* next */ }
    }
  }
  return null;
}

export async function waitUntil(what, check, timeoutMs = 10000, stepMs = 25) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await new Promise((resolve) => setTimeout(resolve, stepMs));
  }
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A board with `count` nodes in a fresh folder; its attach folder inside.
export function makeBoard(count, prefix = 'zorva-monitor-') {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const board = path.join(root, 'board');
  for (let node = 1; node <= count; ++node) {
    const made = spawnSync(path.join(buildDir, 'zorva-demoboard'),
      ['--dir', board, '--node', String(node), '--users', '40', '--seed', '3', '--mode', 'telnet'],
      { stdio: 'ignore' }).status;
    if (made !== 0) throw new Error('zorva-demoboard failed for node ' + node);
  }
  const attach = path.join(root, 'attach');
  fs.mkdirSync(attach, { mode: 0o700 });
  return { root, board, attach, processes: [] };
}

export function boardEnv(board, extra = {}) {
  return { ...process.env, TOLVAR: board.board, TOLVAR_ATTACH: board.attach, TOLVAR_CONSOLE: 'none', ...extra };
}

// A caller on a TCP connection: everything it received, as text.
function connectCaller(port) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => {
      const caller = { socket, received: '' };
      socket.on('data', (data) => { caller.received += data.toString('latin1'); });
      socket.on('error', () => {});
      caller.waitFor = (text, ms = 10000) => waitUntil(`caller to see "${text}"`, () => caller.received.includes(text), ms);
      caller.type = (text) => socket.write(Buffer.from(text, 'latin1'));
      resolve(caller);
    });
    socket.once('error', reject);
  });
}

// A caller's telnet client that tells its terminal type and window and
// answers the charset probe as a UTF-8 terminal does.
function answerAsTerminal(caller, type, columns, rows) {
  const IAC = 0xff, SB = 0xfa, SE = 0xf0, WILL = 0xfb, TTYPE = 0x18, NAWS = 0x1f;
  caller.socket.write(Buffer.from([IAC, WILL, TTYPE, IAC, WILL, NAWS,
    IAC, SB, NAWS, columns >> 8, columns & 0xff, rows >> 8, rows & 0xff, IAC, SE]));
  let answered = { type: false, probe: false };
  caller.socket.on('data', () => {
    if (!answered.type && caller.received.includes('\xff\xfa\x18\x01\xff\xf0')) {
      answered.type = true;
      caller.socket.write(Buffer.concat([Buffer.from([IAC, SB, TTYPE, 0]), Buffer.from(type), Buffer.from([IAC, SE])]));
    }
    if (!answered.probe && caller.received.includes('\x1b[6n')) {
      answered.probe = true;
      caller.socket.write('\x1b[4;2R');
    }
  });
}

// A headless node waiting on a TCP port, and its caller once connected;
// with `terminal` ({ type, columns, rows }) the caller's client tells them.
export async function startNode(board, node, terminal) {
  const port = await freePort();
  const door = spawn(path.join(buildDir, 'zorvatop'), [String(node)], {
    env: boardEnv(board, { TOLVAR_COM1: `listen:127.0.0.1:${port}` }),
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  door.stderrText = '';
  door.stderr.on('data', (d) => { door.stderrText += d; });
  door.exited = new Promise((resolve) => door.once('exit', (code, signal) => resolve(code ?? 128 + (os.constants.signals[signal] || 0))));
  board.processes.push(door);
  const caller = await waitUntil(`node ${node} to listen`, () => connectCaller(port).catch(() => null), 10000, 50);
  if (terminal) answerAsTerminal(caller, terminal.type, terminal.columns, terminal.rows);
  return { node, door, caller, port };
}

// The monitor on a free port; resolves once it printed its address and token.
export async function startMonitor(board, extraArgs = []) {
  const monitor = spawn(path.join(buildDir, 'zorva-monitor'), ['--listen', '127.0.0.1:0', ...extraArgs], {
    env: boardEnv(board),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  board.processes.push(monitor);
  let out = '';
  monitor.stdout.on('data', (d) => { out += d; });
  monitor.stderr.on('data', (d) => { out += d; });
  await waitUntil('the monitor to start', () => /token is in \S+\n/.test(out) || monitor.exitCode !== null, 10000);
  const url = (out.match(/open (http:\S+)/) || [])[1];
  const tokenFile = (out.match(/token is in (\S+)/) || [])[1];
  if (!url || !tokenFile) throw new Error('the monitor did not start: ' + out);
  return { process: monitor, url, tokenFile, token: fs.readFileSync(tokenFile, 'utf8').trim(), output: () => out };
}

export async function launchBrowser() {
  const { chromium } = createRequire(path.join(npmDir, 'node_modules') + '/')('playwright-core');
  const executablePath = chromiumPath();
  if (!executablePath) throw new Error('no chromium on PATH');
  // playwright-core starts each launch with a fresh profile folder.
  return chromium.launch({
    executablePath,
    headless: true,
    chromiumSandbox: process.getuid() !== 0,
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
      '--disable-sync'],
  });
}

// Logs the page in with the login form, or with the address carrying the
// token in its fragment as the monitor prints it on a terminal; resolves
// once the monitor admitted the page.
export async function logIn(page, monitor, { via = 'form' } = {}) {
  if (via === 'address') {
    await page.goto(monitor.url + '#token=' + monitor.token);
  } else {
    await page.goto(monitor.url);
    await page.fill('#token', monitor.token);
    await page.click('#login button[type=submit]');
  }
  await page.waitForFunction(() => document.getElementById('state').textContent === 'live', null, { timeout: 10000 });
}

function wsFrame(opcode, payload) {
  const mask = Buffer.from([0x12, 0x34, 0x56, 0x78]);
  const length = payload.length;
  const head = length < 126 ? Buffer.from([0x80 | opcode, 0x80 | length])
    : length < 65536 ? Buffer.from([0x80 | opcode, 0x80 | 126, length >> 8, length & 0xff])
      : Buffer.concat([Buffer.from([0x80 | opcode, 0x80 | 127]), (() => { const b = Buffer.alloc(8); b.writeBigUInt64BE(BigInt(length)); return b; })()]);
  const body = Buffer.from(payload);
  for (let i = 0; i < body.length; ++i) body[i] ^= mask[i % 4];
  return Buffer.concat([head, mask, body]);
}

// The page's WebSocket spoken by hand, so a test can send any Origin and
// Cookie a browser would not: the upgrade's status, then the messages the
// monitor sent (`messages` their types, `frames` in whole) and its close
// code, until it closes, `until` holds, or `ms` passed (`ended` says which).
export function pageSocket(url, {
  origin, cookie, firstMessage, until = () => false, onFrame = () => {}, answerPings = true, ms = 8000,
} = {}) {
  const { port, host } = new URL(url);
  return new Promise((resolve) => {
    const socket = net.connect(Number(port), '127.0.0.1');
    const result = { status: null, messages: [], frames: [], closeCode: null, ended: null, socket };
    let buffer = Buffer.alloc(0);
    let upgraded = false;
    const finish = (how) => {
      if (result.ended) return;
      result.ended = how;
      result.endedAt = Date.now();
      clearTimeout(timer);
      socket.destroy();
      resolve(result);
    };
    const timer = setTimeout(() => finish('timeout'), ms);
    socket.on('error', () => finish('closed'));
    socket.on('close', () => finish('closed'));
    socket.on('connect', () => {
      const headers = [`GET /ws HTTP/1.1`, `Host: ${host}`, 'Upgrade: websocket', 'Connection: Upgrade',
        'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==', 'Sec-WebSocket-Version: 13',
        'Sec-WebSocket-Protocol: zorva-monitor'];
      if (origin) headers.push(`Origin: ${origin}`);
      if (cookie) headers.push(`Cookie: ${cookie}`);
      socket.write(headers.join('\r\n') + '\r\n\r\n');
    });
    socket.on('data', (data) => {
      buffer = Buffer.concat([buffer, data]);
      if (!upgraded) {
        const end = buffer.indexOf('\r\n\r\n');
        if (end < 0) return;
        result.status = Number(buffer.toString('latin1', 0, end).split(' ')[1]);
        buffer = buffer.subarray(end + 4);
        if (result.status !== 101) return finish('refused');
        upgraded = true;
        if (firstMessage !== undefined) socket.write(wsFrame(2, firstMessage));
      }
      while (buffer.length >= 2) {
        let length = buffer[1] & 0x7f;
        let at = 2;
        if (length === 126) { if (buffer.length < 4) return; length = buffer.readUInt16BE(2); at = 4; }
        else if (length === 127) { if (buffer.length < 10) return; length = Number(buffer.readBigUInt64BE(2)); at = 10; }
        if (buffer.length < at + length) return;
        const opcode = buffer[0] & 0x0f;
        const payload = buffer.subarray(at, at + length);
        buffer = buffer.subarray(at + length);
        if (opcode === 8) result.closeCode = payload.length >= 2 ? payload.readUInt16BE(0) : 1005;
        else if (opcode === 9 && answerPings) socket.write(wsFrame(10, payload));   // as a browser does
        else if (opcode === 2 && payload.length >= 3) {
          const frame = { type: String.fromCharCode(payload[0]), node: payload[1] | (payload[2] << 8),
            payload: payload.subarray(3).toString('utf8') };
          result.messages.push(frame.type);
          result.frames.push(frame);
          onFrame(frame, result);
        }
        if (result.closeCode !== null) return finish('closed');
        if (until(result)) return finish('until');
      }
    });
  });
}

// A page message as the page sends it: type letter, node, payload.
export function pageMessage(type, node, payload = '') {
  return Buffer.concat([Buffer.from([type.charCodeAt(0), node & 0xff, node >> 8]), Buffer.from(payload)]);
}

export { wsFrame };

// What a node's terminal shows on the page, row by row.
export function tileText(page, node) {
  return page.evaluate((n) => {
    const rows = document.querySelector(`.tile[data-node="${n}"] .xterm-rows`);
    return rows ? [...rows.children].map((row) => row.textContent).join('\n') : null;
  }, node);
}

export function tileSummary(page, node) {
  return page.evaluate((n) => {
    const summary = document.querySelector(`.tile[data-node="${n}"] .summary`);
    return summary ? summary.textContent : null;
  }, node);
}

export function tileNodes(page) {
  return page.evaluate(() => [...document.querySelectorAll('.tile')].map((t) => Number(t.dataset.node)));
}

export async function stopAll(board, { keep = false } = {}) {
  for (const child of board.processes.reverse()) {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
  }
  await Promise.all(board.processes.map((child) => new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    const timer = setTimeout(() => { child.kill('SIGKILL'); resolve(); }, 3000);
    child.once('exit', () => { clearTimeout(timer); resolve(); });
  })));
  if (!keep) fs.rmSync(board.root, { recursive: true, force: true });
}

// How much of a PNG is drawn: distinct colours and the share of pixels
// that are not the background, counted in a blank page of the same browser.
export async function pictureContent(browser, png) {
  const page = await browser.newPage();
  try {
    return await page.evaluate(async (bytes) => {
      const bitmap = await createImageBitmap(new Blob([new Uint8Array(bytes)], { type: 'image/png' }));
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext('2d');
      context.drawImage(bitmap, 0, 0);
      const data = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
      const colours = new Set();
      let drawn = 0;
      const background = data[0] | (data[1] << 8) | (data[2] << 16);
      for (let i = 0; i < data.length; i += 4) {
        const colour = data[i] | (data[i + 1] << 8) | (data[i + 2] << 16);
        colours.add(colour);
        if (colour !== background) ++drawn;
      }
      return { colours: colours.size, drawn: drawn / (data.length / 4) };
    }, [...png]);
  } finally {
    await page.close();
  }
}
