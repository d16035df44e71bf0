// The web monitor's figures, as JSON lines for bench/run:
//   node bench/monitor_bench.mjs [idle-seconds] [nodes] [opens]
// - 225 idle nodes at their prompt, the monitor and Chromium on its page:
//   the time from opening the page to every node's screen on it (median,
//   p99 and max of `opens` openings), then the CPU of the monitor and of all
//   nodes together over idle-seconds;
// - one node in a line chat, the caller types: the time from the caller's
//   byte to the character drawn in the page's terminal (median, p99, max of
//   40 keys 30 ms apart, then of 40 back to back);
// - then a second browser that opens the page's WebSocket and never reads,
//   while the caller floods the chat: the caller's echo (median, without and
//   with it) and the monitor's resident size before and after.
import fs from 'node:fs';
import net from 'node:net';
import { performance } from 'node:perf_hooks';

import {
  launchBrowser, logIn, makeBoard, pageMessage, startMonitor, startNode, stopAll, tileSummary, waitUntil, wsFrame,
} from '../tests/monitor/monitor_harness.mjs';

const IDLE_SECONDS = Number(process.argv[2] || 30);
const NODES = Number(process.argv[3] || 225);
const OPENS = Number(process.argv[4] || 25);
// CPU time of a process in seconds, to the nanosecond (schedstat's first
// field), so a node that wakes for microseconds still counts.
function cpuSeconds(pid) {
  try {
    return Number(fs.readFileSync(`/proc/${pid}/schedstat`, 'utf8').split(' ')[0]) / 1e9;
  } catch {
    return 0;
  }
}

function emit(name, value, extra = {}) {
  console.log(JSON.stringify({ name, value, ...extra }));
}

// The page notes, from its own navigation start, when it shows every node:
// a tile for each with its summary, and every tile in view drawn with its
// screen. (A terminal is made only as its tile nears the view; one scrolled
// to is timed below.) What is in view is followed with an observer, so the
// watching forces no layout of its own.
function watchForAllNodes(count) {
  const visible = new Set();
  const seen = new IntersectionObserver((items) => {
    for (const item of items) if (item.isIntersecting) visible.add(item.target); else visible.delete(item.target);
  });
  new MutationObserver((changes) => {
    for (const change of changes) for (const tile of change.addedNodes) if (tile.classList?.contains('tile')) seen.observe(tile);
  }).observe(document, { childList: true, subtree: true });
  const drawn = (tile) => (tile.querySelector('.xterm-rows')?.textContent || '').includes('Press any key');
  window.benchShown = (mark) => {
    const timer = setInterval(() => {
      if (typeof nodes === 'undefined' || nodes.size < count || visible.size === 0) return;
      for (const entry of nodes.values()) if (!entry.info.caller) return;
      for (const tile of visible) if (!drawn(tile)) return;
      window[mark] = performance.now();
      clearInterval(timer);
    }, 5);
  };
  window.benchShown('benchAllShownMs');
}

function percentile(sorted, share) {
  return sorted[Math.min(sorted.length - 1, Math.ceil(share * sorted.length) - 1)];
}

// Opens the page `opens` times, each a fresh tab of a browser that has the
// token already (as a sysop opening the monitor again), and times each from
// the tab's navigation to every node shown; then scrolls to the last tiles
// and times them until drawn.
async function pageOpenTimes(browser, monitor, opens) {
  const context = await browser.newContext({ viewport: { width: 1600, height: 1000 } });
  const first = await context.newPage();
  await logIn(first, monitor);
  await first.close();
  await context.addInitScript(watchForAllNodes, NODES);
  const open = [];
  const scrolled = [];
  for (let i = 0; i < opens; ++i) {
    const page = await context.newPage();
    await page.goto(monitor.url);
    const wait = (mark) => page.waitForFunction((m) => window[m], mark, { timeout: 60000, polling: 50 })
      .then((handle) => handle.jsonValue())
      .catch(async (error) => {
        const shown = await page.evaluate(() => nodes.size).catch(() => '?');
        throw new Error(`${error.message}: ${shown} of ${NODES} tiles`);
      });
    open.push(await wait('benchAllShownMs'));
    const scrolledAt = await page.evaluate(() => {
      window.scrollTo(0, document.documentElement.scrollHeight);
      window.benchShown('benchScrolledMs');
      return performance.now();
    });
    scrolled.push(await wait('benchScrolledMs') - scrolledAt);
    await page.close();
  }
  await context.close();
  return { open: open.sort((a, b) => a - b), scrolled: scrolled.sort((a, b) => a - b) };
}

function spread(name, samples, extra) {
  emit(name, percentile(samples, 0.5), {
    ...extra, samples: samples.length, p99: percentile(samples, 0.99), max: samples[samples.length - 1],
  });
}

async function idleNodes(browser) {
  const board = makeBoard(NODES, 'zorva-monitor-bench-');
  try {
    const nodes = [];
    for (let node = 1; node <= NODES; ++node) nodes.push(await startNode(board, node));
    await Promise.all(nodes.map((n) => n.caller.waitFor('Press any key', 60000)));
    const monitor = await startMonitor(board);
    const times = await pageOpenTimes(browser, monitor, OPENS);
    spread('monitor_all_nodes_shown_ms', times.open, { nodes: NODES });
    spread('monitor_scrolled_tiles_drawn_ms', times.scrolled, { nodes: NODES });
    const page = await browser.newPage({ viewport: { width: 1600, height: 1000 } });
    await logIn(page, monitor);
    // Let the first info queries and redraws settle before measuring.
    await new Promise((resolve) => setTimeout(resolve, 3000));
    const pids = nodes.map((n) => n.door.pid);
    const before = { monitor: cpuSeconds(monitor.process.pid), nodes: pids.reduce((s, p) => s + cpuSeconds(p), 0) };
    const start = performance.now();
    await new Promise((resolve) => setTimeout(resolve, IDLE_SECONDS * 1000));
    const seconds = (performance.now() - start) / 1000;
    const monitorCpu = (cpuSeconds(monitor.process.pid) - before.monitor) / seconds * 100;
    const nodesCpu = (pids.reduce((s, p) => s + cpuSeconds(p), 0) - before.nodes) / seconds * 100;
    emit('monitor_idle_cpu_monitor', monitorCpu, { nodes: NODES, seconds });
    emit('monitor_idle_cpu_nodes', nodesCpu, { nodes: NODES, seconds });
    await page.close();
  } finally {
    await stopAll(board);
  }
}

function residentKb(pid) {
  return Number((fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/) || [])[1]);
}

async function echoMedian(caller, count) {
  const samples = [];
  for (let i = 0; i < count; ++i) {
    const before = caller.received.length;
    const sent = performance.now();
    caller.type('q');
    await waitUntil('the echo', () => caller.received.length > before, 5000, 0);
    samples.push(performance.now() - sent);
  }
  samples.sort((a, b) => a - b);
  return samples[Math.floor(count / 2)];
}

// A page that joins and then reads nothing: the TCP window fills, then the
// monitor's queue, and the monitor stops reading that browser's views.
async function stuckBrowser(node, monitor) {
  const without = await echoMedian(node.caller, 50);
  const port = Number(new URL(monitor.url).port);
  const stuck = net.connect({ port, host: '127.0.0.1' });
  await new Promise((resolve) => stuck.once('connect', resolve));
  stuck.write(`GET /ws HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
    'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n' +
    `Sec-WebSocket-Protocol: zorva-monitor\r\nOrigin: http://127.0.0.1:${port}\r\n\r\n`);
  await new Promise((resolve) => setTimeout(resolve, 100));
  stuck.write(wsFrame(2, pageMessage('a', 0, monitor.token)));
  await new Promise((resolve) => setTimeout(resolve, 300));
  stuck.pause();
  const rssBefore = residentKb(monitor.process.pid);
  const line = 'the quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJ\r';
  for (let k = 0; k < 40; ++k) {
    node.caller.type(line.repeat(200));
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const withStuck = await echoMedian(node.caller, 50);
  emit('monitor_stuck_echo_without_ms', without);
  emit('monitor_stuck_echo_with_ms', withStuck);
  emit('monitor_stuck_rss_growth_kb', residentKb(monitor.process.pid) - rssBefore);
  stuck.destroy();
}

async function changeToBrowser(browser) {
  const board = makeBoard(1, 'zorva-monitor-bench-');
  try {
    const node = await startNode(board, 1);
    await node.caller.waitFor('Press any key', 20000);
    const monitor = await startMonitor(board);
    const page = await browser.newPage();
    await logIn(page, monitor);
    await page.waitForSelector('.tile[data-node="1"] .xterm-rows');
    await page.click('.tile[data-node="1"]');
    await page.click('.tile[data-node="1"] button.take');
    await waitUntil('the keyboard', async () => (await tileSummary(page, 1)).includes('your keyboard'), 5000);
    await page.keyboard.press('F1');
    await node.caller.waitFor('chat with you', 5000);
    // The page notes when its terminal first shows the awaited text.
    await page.evaluate(() => {
      const rows = document.querySelector('.tile[data-node="1"] .xterm-rows');
      window.benchSeen = null;
      new MutationObserver(() => {
        if (window.benchWant && window.benchSeen === null && rows.textContent.includes(window.benchWant))
          window.benchSeen = performance.timeOrigin + performance.now();
      }).observe(rows, { subtree: true, childList: true, characterData: true });
    });
    // Keys 30 ms apart, then, on a line of their own and of other letters
    // (so the text awaited is on the page only once it came), back to back:
    // each sent as soon as the last one is on the page.
    const rounds = [[30, 'abcdefghij', 'monitor_change_to_browser_median_ms'],
      [0, 'klmnopqrst', 'monitor_change_to_browser_burst_ms']];
    for (const [gap, letters, name] of rounds) {
      if (gap === 0) {
        node.caller.type('\r');
        await new Promise((resolve) => setTimeout(resolve, 200));
      }
      const samples = [];
      // Three letters untimed first: a text of one or two letters may be
      // on the screen already.
      let typed = '';
      for (let i = 0; i < 43; ++i) {
        typed += letters[i % letters.length];
        await page.evaluate((want) => { window.benchWant = want; window.benchSeen = null; }, typed);
        const sent = performance.timeOrigin + performance.now();
        node.caller.type(typed.slice(-1));
        const seen = await waitUntil('the typed text on the page', () => page.evaluate(() => window.benchSeen), 5000, 2);
        if (i >= 3) samples.push(seen - sent);
        if (gap) await new Promise((resolve) => setTimeout(resolve, gap));
      }
      samples.sort((a, b) => a - b);
      spread(name, samples);
    }
    await stuckBrowser(node, monitor);
    await page.close();
  } finally {
    await stopAll(board);
  }
}

const browser = await launchBrowser();
try {
  await changeToBrowser(browser);
  await idleNodes(browser);
} finally {
  await browser.close();
}
