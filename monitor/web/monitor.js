// The monitor's page: one terminal per running node, fed over one
// WebSocket with the stream an attach viewer gets.
'use strict';

// PC text-mode colours, so the nodes look as on the local screen.
const PC_COLOURS = {
  background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa',
  black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
  blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
  brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55', brightYellow: '#ffff55',
  brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff', brightWhite: '#ffffff',
};
const SMALL_FONT = 8;
const FULL_FONT = 17;
const ENDED_SHOWN_MS = 1500;

const grid = document.getElementById('grid');
const empty = document.getElementById('empty');
const state = document.getElementById('state');
const encoder = new TextEncoder();
const decoder = new TextDecoder();
const nodes = new Map();
let socket = null;

function send(type, node, bytes) {
  if (!socket || socket.readyState !== WebSocket.OPEN) return;
  const message = new Uint8Array(3 + (bytes ? bytes.length : 0));
  message[0] = type.charCodeAt(0);
  message[1] = node & 0xff;
  message[2] = node >> 8;
  if (bytes) message.set(bytes, 3);
  socket.send(message);
}

function parseInfo(text) {
  const info = {};
  for (const line of text.split('\n')) {
    const equals = line.indexOf('=');
    if (equals > 0) info[line.slice(0, equals)] = line.slice(equals + 1);
  }
  return info;
}

function summaryText(entry) {
  const i = entry.info;
  const parts = ['Node ' + entry.node];
  if (i.caller) parts.push(i.caller);
  if (i.line) parts.push(i.line);
  if (i.time_left) parts.push(i.time_left + ' min left');
  if (i.doing) parts.push(i.doing);
  if (entry.note) parts.push(entry.note);
  return parts.join(' · ');
}

function showSummary(entry) {
  entry.summary.textContent = summaryText(entry);
  entry.tile.title = entry.summary.textContent;
}

function setFull(entry, full) {
  openTerminal(entry);
  entry.tile.classList.toggle('full', full);
  entry.term.options.fontSize = full ? FULL_FONT : SMALL_FONT;
  if (!full && entry.control) send('r', entry.node);
  if (full) entry.term.focus();
}

function makeTile(node) {
  const tile = document.createElement('div');
  tile.className = 'tile';
  tile.dataset.node = node;
  const summary = document.createElement('div');
  summary.className = 'summary';
  const screen = document.createElement('div');
  screen.className = 'screen';
  const buttons = document.createElement('div');
  buttons.className = 'buttons';
  const take = document.createElement('button');
  take.className = 'take';
  take.textContent = 'Take keyboard';
  const back = document.createElement('button');
  back.className = 'back';
  back.textContent = 'Back to all nodes';
  buttons.append(take, back);
  tile.append(summary, screen, buttons);

  const term = new Terminal({
    cols: 80, rows: 25, fontSize: SMALL_FONT, fontFamily: 'monospace', scrollback: 0,
    theme: PC_COLOURS, cursorBlink: false, allowTransparency: false,
  });
  screen.classList.add('waiting');
  const entry = { node, tile, summary, term, take, info: {}, control: false, note: '', removeTimer: 0, opened: false };
  term.onData((data) => { if (entry.control) send('k', node, encoder.encode(data)); });
  screen.zorvaEntry = entry;
  inView.observe(screen);
  tile.addEventListener('click', () => { if (!tile.classList.contains('full')) setFull(entry, true); });
  take.addEventListener('click', (event) => {
    event.stopPropagation();
    send(entry.control ? 'r' : 't', node);
    entry.term.focus();
  });
  back.addEventListener('click', (event) => { event.stopPropagation(); setFull(entry, false); });
  return entry;
}

// A terminal takes its stream from the start but is put on the page only
// once its tile scrolls into view: with a couple of hundred nodes, opening
// every terminal at once would hold the page up for a second.
function openTerminal(entry) {
  if (entry.opened) return;
  entry.opened = true;
  const screen = entry.tile.querySelector('.screen');
  inView.unobserve(screen);
  entry.term.open(screen);
  screen.classList.remove('waiting');
  if (!tileSizeKnown && screen.offsetWidth > 0) {
    tileSizeKnown = true;
    document.documentElement.style.setProperty('--screen-width', screen.offsetWidth + 'px');
    document.documentElement.style.setProperty('--screen-height', screen.offsetHeight + 'px');
  }
}
let tileSizeKnown = false;
const inView = new IntersectionObserver((seen) => {
  for (const item of seen) if (item.isIntersecting) openTerminal(item.target.zorvaEntry);
}, { rootMargin: '200px' });

function placeTile(entry) {
  const after = [...nodes.values()].filter((e) => e.node > entry.node).sort((a, b) => a.node - b.node)[0];
  grid.insertBefore(entry.tile, after ? after.tile : null);
  empty.hidden = true;
}

function nodeEntry(node) {
  let entry = nodes.get(node);
  if (!entry) {
    entry = makeTile(node);
    placeTile(entry);
    nodes.set(node, entry);
    showSummary(entry);
  }
  return entry;
}

function removeNode(node) {
  const entry = nodes.get(node);
  if (!entry) return;
  clearTimeout(entry.removeTimer);
  inView.unobserve(entry.tile.querySelector('.screen'));
  entry.term.dispose();
  entry.tile.remove();
  nodes.delete(node);
  empty.hidden = nodes.size > 0;
}

const HANDLERS = {
  N(entry, payload) {
    clearTimeout(entry.removeTimer);
    entry.tile.classList.remove('ended');
    entry.info = parseInfo(decoder.decode(payload));
    const rows = parseInt(entry.info.rows, 10);
    if (rows > 0 && rows !== entry.term.rows) entry.term.resize(80, rows);
    showSummary(entry);
  },
  S(entry, payload) { entry.term.reset(); entry.term.write(payload); },
  U(entry, payload) { entry.term.write(payload); },
  K(entry, payload) {
    entry.control = decoder.decode(payload) === '1';
    entry.tile.classList.toggle('control', entry.control);
    entry.take.textContent = entry.control ? 'Release keyboard' : 'Take keyboard';
    entry.note = entry.control ? 'your keyboard' : '';
    showSummary(entry);
  },
  R(entry, payload) { entry.note = 'refused: ' + decoder.decode(payload); showSummary(entry); },
  E(entry, payload) {
    const text = decoder.decode(payload);
    entry.note = 'ended: ' + text.replace(/^code=(-?\d+) ?/, '') + ' (exit ' + (text.match(/^code=(-?\d+)/) || [, '?'])[1] + ')';
    entry.tile.classList.add('ended');
    showSummary(entry);
  },
  G(entry) {
    if (!entry.tile.classList.contains('ended')) return removeNode(entry.node);
    entry.removeTimer = setTimeout(() => removeNode(entry.node), ENDED_SHOWN_MS);
  },
};

function received(data) {
  const bytes = new Uint8Array(data);
  if (bytes.length < 3) return;
  const handler = HANDLERS[String.fromCharCode(bytes[0])];
  const node = bytes[1] | (bytes[2] << 8);
  if (handler && (bytes[0] !== 71 || nodes.has(node))) handler(nodeEntry(node), bytes.subarray(3));
}

async function loggedIn() {
  try {
    const answer = await fetch('/', { method: 'GET', cache: 'no-store' });
    return answer.status !== 401;
  } catch (e) {
    return true;
  }
}

function connect() {
  const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
  socket = new WebSocket(scheme + location.host + '/ws', 'zorva-monitor');
  socket.binaryType = 'arraybuffer';
  socket.onopen = () => { state.textContent = 'live'; };
  socket.onmessage = (event) => received(event.data);
  socket.onclose = async () => {
    for (const node of [...nodes.keys()]) removeNode(node);
    if (!(await loggedIn())) { location.href = '/login'; return; }
    state.textContent = 'monitor not reachable; trying again…';
    setTimeout(connect, 2000);
  };
}

document.addEventListener('keydown', (event) => {
  if (event.key !== 'Escape') return;
  const full = [...nodes.values()].find((e) => e.tile.classList.contains('full'));
  if (full && !full.control) setFull(full, false);
});

connect();
