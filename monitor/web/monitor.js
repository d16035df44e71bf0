// The monitor's page: one terminal per running node, fed over one
// WebSocket with the stream an attach viewer gets. A node's terminal is
// made when its tile comes near the view; until then its stream waits as it
// came (the last whole screen and the updates since), so a board of a few
// hundred nodes opens as fast as the few tiles in view.
'use strict';

// PC text-mode colours, so the nodes look as on the local screen.
const PC_COLOURS = {
  background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa',
  black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
  blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
  brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55', brightYellow: '#ffff55',
  brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff', brightWhite: '#ffffff',
};
const COLUMNS = 80;
const ENDED_SHOWN_MS = 1500;
// The grid's terminals share one font size, as large as lets every tile be
// seen at once. At SMALLEST_SEEN_FONT a cell is about 5×11 pixels, the size
// of the X terminal's classic small fonts: six nodes in a 1400×900 window are
// all seen at once and read without zooming. Where every tile would need a
// smaller font the page scrolls anyway, and the tiles fill its width at
// READABLE_FONT or more.
const SMALLEST_SEEN_FONT = 9;
const READABLE_FONT = 11;
const LARGEST_FONT = 18;
const SMALLEST_FONT = 6;
const GAP = 8;
// What the monitor closes the WebSocket with (see web_server.cpp).
const CLOSE_WRONG_TOKEN = 4001;
const CLOSE_FULL = 4003;
// What the page closes its own WebSocket with to join again at once.
const CLOSE_TO_JOIN_AGAIN = 1000;
// Keys go out in messages the monitor takes (its limit is 4 KiB).
const KEYS_PER_MESSAGE = 1024;
// A node whose waiting stream grows past this (a busy node far out of view)
// gets its terminal anyway, which keeps only the screen.
const WAITING_LIMIT = 256 * 1024;
const TOKEN_KEY = 'zorva-monitor-token';

const grid = document.getElementById('grid');
const empty = document.getElementById('empty');
const state = document.getElementById('state');
const login = document.getElementById('login');
const loginWhy = document.getElementById('login-why');
const tokenInput = document.getElementById('token');
const encoder = new TextEncoder();
const decoder = new TextDecoder();
const nodes = new Map();
let socket = null;
let admitted = false;
// A cell's size per pixel of font size, corrected once a terminal is measured.
const cell = { width: 0.6, height: 1.2, measured: false };
let gridFont = 0;
let layoutPending = false;

// The token stays with this page (its origin's storage): a browser sends
// nothing of it to another port or site. An address the monitor printed
// brings it in its fragment, which never leaves the browser; it is taken
// out of the address bar at once.
// A token offered (by the address or the form) is kept only once the
// monitor took it: any page can open this address with a fragment of its
// choosing, and a wrong token must not replace the one that works.
let offeredToken = '';

function takeTokenFromAddress() {
  const found = location.hash.match(/(?:^#|&)token=([0-9a-f]{64})(?:&|$)/);
  if (!found) return;
  offeredToken = found[1];
  history.replaceState(null, '', location.pathname + location.search);
}

function storedToken() {
  return localStorage.getItem(TOKEN_KEY) || '';
}

function send(type, node, bytes) {
  if (!socket || socket.readyState !== WebSocket.OPEN) return;
  const message = new Uint8Array(3 + (bytes ? bytes.length : 0));
  message[0] = type.charCodeAt(0);
  message[1] = node & 0xff;
  message[2] = node >> 8;
  if (bytes) message.set(bytes, 3);
  socket.send(message);
}

function sendKeys(node, data) {
  const bytes = encoder.encode(data);
  for (let at = 0; at < bytes.length; at += KEYS_PER_MESSAGE) send('k', node, bytes.subarray(at, at + KEYS_PER_MESSAGE));
}

function parseInfo(text) {
  const info = {};
  for (const line of text.split('\n')) {
    const equals = line.indexOf('=');
    if (equals > 0) info[line.slice(0, equals)] = line.slice(equals + 1);
  }
  return info;
}

// The caller's terminal as `who` shows it: type, window, charset and how
// it was found ("XTERM 80x24 utf8 (probe)"); nothing for a local session.
function terminalSummary(i) {
  if (!i.charset) return '';
  return [i.terminal, i.window, i.charset].filter(Boolean).join(' ') + ' (' + (i.charset_from || '') + ')';
}

// Who is on, the time left and what the node is doing come first; the
// caller's terminal and the line, which can be long, come last on a line of
// their own.
function summaryParts(entry) {
  const i = entry.info;
  const parts = ['Node ' + entry.node];
  if (i.caller) parts.push(i.caller);
  if (i.time_left) parts.push(i.time_left + ' min left');
  if (i.doing) parts.push(i.doing);
  if (entry.note) parts.push(entry.note);
  return { head: parts.join(' · '), line: [terminalSummary(i), i.line].filter(Boolean).join(' · ') };
}

// Only what changed is written: a few hundred nodes joining at once should
// not each cost the page a new layout.
function showSummary(entry) {
  const { head, line } = summaryParts(entry);
  if (head === entry.shownHead && line === entry.shownLine) return;
  entry.shownHead = head;
  entry.shownLine = line;
  entry.head.textContent = head;
  entry.line.textContent = line;
  entry.tile.title = line ? head + ' · ' + line : head;
}

// The full view fills the window.
function fullFont(rows) {
  const byWidth = (window.innerWidth - 40) / (COLUMNS * cell.width);
  const byHeight = (window.innerHeight - 130) / (rows * cell.height);
  return Math.max(SMALLEST_FONT, Math.floor(Math.min(byWidth, byHeight, 2 * LARGEST_FONT)));
}

// Whether the full view's summary, screen and buttons take more room than
// the tile has (its own scroll size also counts the terminal's hidden
// helpers, so the parts are added up).
function fullOverflows(entry) {
  const tile = entry.tile;
  const style = getComputedStyle(tile);
  const height = [...tile.children].reduce((sum, child) => sum + child.offsetHeight,
    parseFloat(style.paddingTop) + parseFloat(style.paddingBottom));
  const screen = entry.screen.querySelector('.xterm-screen');
  const width = (screen ? screen.offsetWidth : 0) + parseFloat(style.paddingLeft) + parseFloat(style.paddingRight);
  return height > tile.clientHeight || width > tile.clientWidth;
}

// The cell measured at the grid's small font does not scale exactly (the
// terminal rounds its rows to whole pixels), so the full view steps down
// from the estimate until the whole tile fits the window.
function fitFull(entry) {
  let size = fullFont(entry.rows);
  entry.term.options.fontSize = size;
  while (size > SMALLEST_FONT && fullOverflows(entry)) entry.term.options.fontSize = --size;
}

function setFull(entry, full) {
  if (!xtermLoaded) return;
  openNow(entry);
  entry.tile.classList.toggle('full', full);
  if (full) fitFull(entry);
  else entry.term.options.fontSize = gridFont;
  if (!full && entry.control) send('r', entry.node);
  if (full) entry.term.focus();
}

function makeTile(node) {
  const tile = document.createElement('div');
  tile.className = 'tile';
  tile.dataset.node = node;
  const summary = document.createElement('div');
  summary.className = 'summary';
  const head = document.createElement('span');
  head.className = 'head';
  const line = document.createElement('span');
  line.className = 'line';
  summary.append(head, line);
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

  screen.classList.add('waiting');
  const entry = {
    node, tile, head, line, screen, term: null, rows: 25, waiting: [], waitingBytes: 0, take, info: {},
    control: false, note: '', removeTimer: 0, opened: false,
  };
  screen.zorvaEntry = entry;
  inView.observe(screen);
  tile.addEventListener('click', () => { if (!tile.classList.contains('full')) setFull(entry, true); });
  take.addEventListener('click', (event) => {
    event.stopPropagation();
    // Taking the keyboard shows the token again: the monitor checks it.
    if (entry.control) send('r', node);
    else send('t', node, encoder.encode(storedToken()));
    if (entry.term) entry.term.focus();
  });
  back.addEventListener('click', (event) => { event.stopPropagation(); setFull(entry, false); });
  return entry;
}

// Measures a cell of a terminal on the page; the layout is made again when
// the guess was off.
function measureCell(entry) {
  const screen = entry.screen.querySelector('.xterm-screen');
  const font = entry.term.options.fontSize;
  if (cell.measured || !screen || !screen.offsetWidth || !font) return;
  cell.width = screen.offsetWidth / entry.term.cols / font;
  cell.height = screen.offsetHeight / entry.term.rows / font;
  cell.measured = true;
  scheduleLayout();
}

// The node's terminal, made now if it was not, with the stream that waited.
function makeTerminal(entry) {
  if (entry.term) return entry.term;
  const term = new Terminal({
    cols: COLUMNS, rows: entry.rows, fontSize: gridFont || READABLE_FONT, fontFamily: 'monospace', scrollback: 0,
    theme: PC_COLOURS, cursorBlink: false, allowTransparency: false,
  });
  term.onData((data) => { if (entry.control) sendKeys(entry.node, data); });
  entry.term = term;
  for (const bytes of entry.waiting) term.write(bytes);
  entry.waiting = [];
  entry.waitingBytes = 0;
  return term;
}

// A whole screen (S) or an update (U) for the node's terminal, or kept
// until it has one: a whole screen makes what waited before it moot.
function takeScreen(entry, bytes, whole) {
  if (entry.term) {
    if (whole) entry.term.reset();
    entry.term.write(bytes);
    return;
  }
  if (whole) {
    entry.waiting = [];
    entry.waitingBytes = 0;
  }
  entry.waiting.push(bytes);
  entry.waitingBytes += bytes.length;
  if (entry.waitingBytes > WAITING_LIMIT && xtermLoaded) makeTerminal(entry);
}

// xterm.js is loaded after the WebSocket is opened, so the monitor and the
// nodes answer while the browser compiles it; the tiles and summaries need
// none of it.
let xtermLoaded = false;
// Tiles come near the view while nodes are still arriving, and each arrival
// can change the grid's font, which makes every open terminal measure its
// glyphs again (a layout of the whole page each time). So terminals are
// opened together once the page is idle, after the grid's font is settled.
const toOpen = new Set();
let openingPending = false;

function loadXterm() {
  const script = document.createElement('script');
  script.src = '/xterm.js';
  script.onload = () => {
    xtermLoaded = true;
    scheduleOpening();
  };
  document.head.append(script);
}

function scheduleOpening() {
  if (!xtermLoaded || openingPending || toOpen.size === 0) return;
  openingPending = true;
  requestIdleCallback(openWaiting, { timeout: 300 });
}

function openWaiting() {
  openingPending = false;
  if (layoutPending) layoutTiles();
  for (const entry of toOpen) {
    if (nodes.get(entry.node) !== entry) continue;
    openNow(entry);
    // The first terminal's measured cell settles the font for the rest.
    if (layoutPending) layoutTiles();
  }
  toOpen.clear();
}

// Put on the page once its tile comes near the view: drawing a terminal
// costs far more than keeping its stream.
function openTerminal(entry) {
  if (entry.opened) return;
  toOpen.add(entry);
  scheduleOpening();
}

function openNow(entry) {
  if (entry.opened) return;
  entry.opened = true;
  toOpen.delete(entry);
  inView.unobserve(entry.screen);
  makeTerminal(entry).open(entry.screen);
  entry.screen.classList.remove('waiting');
  measureCell(entry);
}
const inView = new IntersectionObserver((seen) => {
  for (const item of seen) if (item.isIntersecting) openTerminal(item.target.zorvaEntry);
}, { rootMargin: '200px' });

// The font and number of columns for `count` tiles of `rows` rows in a
// space of width × height.
function chooseLayout(count, width, height, rows, summaryHeight) {
  let fit = { font: 0, columns: 1 };
  let readable = null;
  for (let columns = 1; columns <= Math.max(1, count); ++columns) {
    const tileWidth = (width - (columns - 1) * GAP) / columns - 10;
    const byWidth = tileWidth / (COLUMNS * cell.width);
    const tileRows = Math.ceil(count / columns);
    const tileHeight = (height - (tileRows - 1) * GAP) / tileRows - 10 - summaryHeight;
    const font = Math.min(byWidth, tileHeight / (rows * cell.height));
    if (font > fit.font) fit = { font, columns };
    if (byWidth >= READABLE_FONT) readable = { font: byWidth, columns };
    if (byWidth < SMALLEST_FONT) break;
  }
  const chosen = fit.font >= SMALLEST_SEEN_FONT || !readable ? fit : readable;
  return { font: Math.max(SMALLEST_FONT, Math.min(LARGEST_FONT, Math.floor(chosen.font))), columns: chosen.columns };
}

// The layout reads nothing back from the page (which would make the
// browser lay out every tile again while nodes arrive): the summary's two
// lines and the grid's top are known.
const SUMMARY_HEIGHT = 33;
let gridTop = 0;
let windowWidth = 0;
let windowHeight = 0;

function measureWindow() {
  gridTop = grid.offsetTop;
  windowWidth = document.documentElement.clientWidth;
  windowHeight = window.innerHeight;
}

function layoutTiles() {
  layoutPending = false;
  const entries = [...nodes.values()];
  const rows = entries.reduce((most, e) => Math.max(most, e.rows), 25);
  if (!gridTop) measureWindow();
  const { font, columns } = chooseLayout(entries.length, windowWidth - 2 * GAP, windowHeight - gridTop - 2 * GAP, rows,
    SUMMARY_HEIGHT);
  const layout = `${columns} ${font} ${rows} ${cell.width} ${cell.height}`;
  if (layout === lastLayout) return;
  lastLayout = layout;
  grid.style.gridTemplateColumns = `repeat(${columns}, max-content)`;
  document.documentElement.style.setProperty('--screen-width', Math.ceil(COLUMNS * cell.width * font) + 'px');
  document.documentElement.style.setProperty('--screen-height', Math.ceil(rows * cell.height * font) + 'px');
  if (font === gridFont) return;
  gridFont = font;
  for (const entry of entries)
    if (entry.term && !entry.tile.classList.contains('full')) entry.term.options.fontSize = font;
}
let lastLayout = '';

function scheduleLayout() {
  if (layoutPending) return;
  layoutPending = true;
  requestAnimationFrame(layoutTiles);
}

function placeTile(entry) {
  let after = null;
  for (const other of nodes.values()) if (other.node > entry.node && (!after || other.node < after.node)) after = other;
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
    scheduleLayout();
  }
  return entry;
}

function removeNode(node) {
  const entry = nodes.get(node);
  if (!entry) return;
  clearTimeout(entry.removeTimer);
  inView.unobserve(entry.screen);
  if (entry.term) entry.term.dispose();
  entry.tile.remove();
  nodes.delete(node);
  empty.hidden = !admitted || nodes.size > 0;
  scheduleLayout();
}

const HANDLERS = {
  N(entry, payload) {
    clearTimeout(entry.removeTimer);
    if (entry.tile.classList.contains('ended')) entry.tile.classList.remove('ended');
    entry.info = parseInfo(decoder.decode(payload));
    const rows = parseInt(entry.info.rows, 10);
    if (rows > 0 && rows !== entry.rows) {
      entry.rows = rows;
      if (entry.term) entry.term.resize(COLUMNS, rows);
      scheduleLayout();
    }
    showSummary(entry);
  },
  S(entry, payload) { takeScreen(entry, payload, true); },
  U(entry, payload) { takeScreen(entry, payload, false); },
  K(entry, payload) {
    const control = decoder.decode(payload) === '1';
    if (control === entry.control) return;
    entry.control = control;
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
  const type = String.fromCharCode(bytes[0]);
  if (type === 'A') {
    admitted = true;
    if (offeredToken) localStorage.setItem(TOKEN_KEY, offeredToken);
    offeredToken = '';
    state.textContent = 'live';
    empty.hidden = nodes.size > 0;
    return;
  }
  const handler = HANDLERS[type];
  const node = bytes[1] | (bytes[2] << 8);
  if (handler && (type !== 'G' || nodes.has(node))) handler(nodeEntry(node), bytes.subarray(3));
}

function showLogin(why) {
  socket = null;
  state.textContent = 'not logged in';
  loginWhy.textContent = why;
  login.hidden = false;
  empty.hidden = true;
  tokenInput.value = '';
  tokenInput.focus();
}

function connect() {
  const token = offeredToken || storedToken();
  if (!token) return showLogin('');
  login.hidden = true;
  admitted = false;
  state.textContent = 'connecting…';
  const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
  socket = new WebSocket(scheme + location.host + '/ws', 'zorva-monitor');
  socket.binaryType = 'arraybuffer';
  socket.onopen = () => send('a', 0, encoder.encode(token));
  socket.onmessage = (event) => received(event.data);
  socket.onclose = (event) => {
    for (const node of [...nodes.keys()]) removeNode(node);
    admitted = false;
    if (event.code === CLOSE_WRONG_TOKEN) {
      // An offered token that failed leaves the kept one to try; a kept one
      // that failed is from an earlier run of the monitor.
      if (offeredToken) offeredToken = '';
      else localStorage.removeItem(TOKEN_KEY);
      if (storedToken()) return connect();
      return showLogin('That is not the token of the monitor running now.');
    }
    if (event.code === CLOSE_TO_JOIN_AGAIN) return connect();
    state.textContent = event.code === CLOSE_FULL ? 'the monitor has as many pages open as it takes; trying again…'
      : 'monitor not reachable; trying again…';
    setTimeout(connect, 2000);
  };
}

login.addEventListener('submit', (event) => {
  event.preventDefault();
  const token = tokenInput.value.trim().toLowerCase();
  if (!/^[0-9a-f]{64}$/.test(token)) {
    loginWhy.textContent = 'A token is 64 hex digits.';
    return;
  }
  offeredToken = token;
  connect();
});

document.addEventListener('keydown', (event) => {
  if (event.key !== 'Escape') return;
  const full = [...nodes.values()].find((e) => e.tile.classList.contains('full'));
  if (full && !full.control) setFull(full, false);
});

// The printed address opened in a tab that shows the monitor already
// changes only the fragment: the page stays, and takes the token as at
// its start.
window.addEventListener('hashchange', () => {
  takeTokenFromAddress();
  if (!offeredToken) return;
  if (admitted && offeredToken === storedToken()) {
    offeredToken = '';
    return;
  }
  if (socket) socket.close(CLOSE_TO_JOIN_AGAIN);
  else connect();
});

window.addEventListener('resize', () => {
  measureWindow();
  scheduleLayout();
  const full = [...nodes.values()].find((e) => e.tile.classList.contains('full'));
  if (full) fitFull(full);
});

takeTokenFromAddress();
connect();
loadXterm();
