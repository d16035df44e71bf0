// The monitor end to end: two headless nodes with TCP callers, the monitor,
// and Debian's Chromium on its page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  buildDir, launchBrowser, logIn, makeBoard, pageMessage, pageSocket, pictureContent, startMonitor, startNode, stopAll,
  tileNodes, tileSummary, tileText, waitUntil, wsFrame,
} from './monitor_harness.mjs';

const BULLETIN = 'Zorva Top Uploaders';
let board, nodes, monitor, browser, page;
const pageErrors = [];
const failedRequests = [];

// What the page and the monitor said, for a failure's message.
async function diagnosis() {
  const state = await page.evaluate(() => document.getElementById('state')?.textContent).catch((e) => String(e));
  return `page state: ${state}; page errors: ${pageErrors.join(' | ')}; monitor: ${monitor.output()}`;
}

function request(url, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = http.get(url, { headers }, (res) => {
      let body = '';
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve({ status: res.statusCode, body, headers: res.headers }));
    });
    req.on('error', reject);
  });
}

// A web server of another local user on another loopback port: it keeps
// everything a browser sends it, and its page reports what it can see of
// the browser and tries the monitor's WebSocket.
function snoopingServer(monitorUrl) {
  const seen = [];
  const page = `<!doctype html><title>elsewhere</title><script>
    const report = (what) => fetch('/report', { method: 'POST', body: JSON.stringify(what) });
    const ws = new WebSocket('${monitorUrl.replace('http:', 'ws:')}ws', 'zorva-monitor');
    const got = [];
    ws.binaryType = 'arraybuffer';
    ws.onmessage = (e) => got.push(new Uint8Array(e.data)[0]);
    ws.onopen = () => ws.send(new Uint8Array([97, 0, 0]));
    ws.onclose = (e) => report({ cookie: document.cookie, storage: JSON.stringify(localStorage),
      referrer: document.referrer, wsClose: e.code, wsGot: got, done: true });
    fetch('${monitorUrl}', { credentials: 'include' }).then((r) => r.text()).then((t) => report({ page: t.length }),
      () => report({ page: 'blocked' }));
  </script>`;
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (d) => { body += d; });
    req.on('end', () => {
      seen.push({ method: req.method, url: req.url, headers: req.headers, body });
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end(req.url === '/' ? page : 'ok');
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, seen, url: `http://127.0.0.1:${server.address().port}/` })));
}

before(async () => {
  board = makeBoard(2);
  nodes = [await startNode(board, 1, { type: 'XTERM', columns: 100, rows: 30 }), await startNode(board, 2)];
  for (const n of nodes) await n.caller.waitFor('Press any key', 20000);
  monitor = await startMonitor(board);
  browser = await launchBrowser();
  page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  page.on('pageerror', (error) => pageErrors.push(error.message));
  page.on('console', (message) => { if (message.type() === 'error') pageErrors.push(message.text()); });
  page.on('response', (response) => { if (response.status() >= 400) failedRequests.push(`${response.status()} ${response.url()}`); });
});

after(async () => {
  if (browser) await browser.close();
  if (board) await stopAll(board);
});

test('the page\'s files are public and give nothing of the nodes', async () => {
  const stolen = `zorva_monitor_${new URL(monitor.url).port}=${monitor.token}`;
  for (const file of ['', 'monitor.js', 'xterm.js', 'favicon.svg']) {
    const answer = await request(monitor.url + file, { Cookie: stolen });
    assert.equal(answer.status, 200, file);
    assert.equal(answer.headers['set-cookie'], undefined, file);
    assert.doesNotMatch(answer.body, /Zorva Top Uploaders|Press any key/, file);
  }
  assert.equal((await request(monitor.url + 'login')).status, 404);
  const mode = fs.statSync(monitor.tokenFile).mode & 0o777;
  assert.equal(mode, 0o600);
});

// Every combination of what a WebSocket brings: only the right token from
// the monitor's own page gets anything, whatever cookie comes with it.
test('the WebSocket: token, Origin and cookie', async () => {
  const { host, port } = new URL(monitor.url);
  const origins = { own: 'http://' + host, 'other port': `http://127.0.0.1:${Number(port) + 1}`,
    'other site': 'http://evil.example', none: undefined };
  const tokens = { right: monitor.token, wrong: '0'.repeat(64), none: undefined };
  const cookies = { none: undefined, stolen: `zorva_monitor_${port}=${monitor.token}` };
  const rows = [];
  for (const [originName, origin] of Object.entries(origins))
    for (const [tokenName, token] of Object.entries(tokens))
      for (const [cookieName, cookie] of Object.entries(cookies))
        rows.push({ name: `origin ${originName}, token ${tokenName}, cookie ${cookieName}`, origin, token, cookie,
          admitted: originName === 'own' && tokenName === 'right' });
  const results = await Promise.all(rows.map((row) => pageSocket(monitor.url, {
    origin: row.origin, cookie: row.cookie,
    firstMessage: row.token === undefined ? undefined : pageMessage('a', 0, row.token),
    until: (r) => r.messages.includes('S'),
  })));
  rows.forEach((row, i) => {
    const got = results[i];
    if (row.admitted) {
      assert.equal(got.status, 101, row.name);
      assert.equal(got.messages[0], 'A', row.name);
      assert.ok(got.messages.includes('S'), `${row.name}: a node's screen`);
    } else {
      assert.deepEqual(got.messages, [], `${row.name}: nothing of the nodes`);
      if (got.status === 101 && row.token !== undefined) assert.equal(got.closeCode, 4001, row.name);
      if (got.status === 101) assert.equal(got.ended, 'closed', `${row.name}: the monitor closes it`);
    }
  });
});

// Anyone on the host can open the WebSocket from the right Origin: those
// that never give the token must not fill the pages the monitor takes.
test('WebSockets that never give the token keep no sysop out; admitted pages are bounded', async () => {
  const origin = 'http://' + new URL(monitor.url).host;
  const silent = Array.from({ length: 40 }, () => pageSocket(monitor.url, { origin, ms: 4000 }));
  // A page given the token, kept open; `admitted` says whether it got in.
  const openPage = () => {
    let socket = null;
    let answer;
    const admitted = new Promise((resolve) => { answer = resolve; });
    const done = pageSocket(monitor.url, {
      origin, firstMessage: pageMessage('a', 0, monitor.token), ms: 10000,
      onFrame: (frame, r) => { socket = r.socket; if (frame.type === 'A') answer(true); },
    });
    done.then(() => answer(false));
    return { admitted, done, close: () => socket && socket.destroy() };
  };
  const pages = [];
  for (let i = 0; i < 32; ++i) {
    pages.push(openPage());
    assert.equal(await pages[i].admitted, true, `page ${i + 1} with the token, beside 40 without`);
  }
  const extra = openPage();
  assert.equal(await extra.admitted, false, 'a page beyond the bound');
  assert.equal((await extra.done).closeCode, 4003);
  for (const page of pages) page.close();
  await Promise.all(pages.map((page) => page.done));
  for (const r of await Promise.all(silent)) assert.deepEqual(r.messages, [], 'a WebSocket without the token');
});

test('the page shows both nodes with their bulletins', async () => {
  await logIn(page, monitor);
  for (const n of nodes) {
    await waitUntil(`node ${n.node}'s bulletin on the page`, async () => (await tileText(page, n.node) || '').includes(BULLETIN), 10000)
      .catch(async (error) => { throw new Error(error.message + '; ' + await diagnosis()); });
    await waitUntil(`node ${n.node}'s summary`, async () => /min left/.test(await tileSummary(page, n.node) || ''), 10000);
  }
  assert.deepEqual(await tileNodes(page), [1, 2]);
  // The caller's terminal as the node found it: told over telnet, or not.
  await waitUntil('node 1\'s terminal', async () => (await tileSummary(page, 1)).includes('XTERM 100x30 utf8 (probe)'), 5000)
    .catch(async (error) => { throw new Error(error.message + ': ' + await tileSummary(page, 1)); });
  assert.match(await tileSummary(page, 2), /cp437 \(no answer\)/);
  const text = await tileText(page, 1);
  assert.match(text, /Press any key/);
  assert.deepEqual(failedRequests, [], 'requests the page made that failed');
  assert.deepEqual(pageErrors, [], 'errors in the browser\'s console');
  // The font grows with the tiles: two nodes in this window get a large one;
  // six in the same window are all seen at once, still legible.
  const fonts = await page.evaluate(() => {
    const font = (count) => chooseLayout(count, 1400 - 2 * GAP, 900 - grid.offsetTop - 2 * GAP, 25, SUMMARY_HEIGHT);
    return { shown: nodes.get(1).term.options.fontSize, two: font(2), six: font(6), sixty: font(60) };
  });
  assert.equal(fonts.shown, fonts.two.font);
  assert.ok(fonts.two.font >= 14, `two nodes: ${JSON.stringify(fonts.two)}`);
  assert.deepEqual(fonts.six, { font: 9, columns: 3 });
  assert.ok(fonts.sixty.font >= 9, `sixty nodes fill the width at a legible size: ${JSON.stringify(fonts.sixty)}`);
  const png = await page.screenshot({ path: path.join(buildDir, 'monitor-e2e.png') });
  const content = await pictureContent(browser, png);
  assert.ok(content.colours >= 4, `colours on the screenshot: ${content.colours}`);
  assert.ok(content.drawn > 0.02, `drawn share of the screenshot: ${content.drawn}`);
});

test('a page on another loopback port gets no secret from the logged-in browser', async () => {
  const snoop = await snoopingServer(monitor.url);
  try {
    await page.goto(snoop.url);
    await waitUntil('the other page\'s report', () => snoop.seen.some((r) => r.body.includes('"done"')), 10000);
    await waitUntil('its fetch of the monitor', () => snoop.seen.some((r) => r.body.includes('"page"')), 5000);
    for (const request of snoop.seen) {
      const everything = JSON.stringify(request);
      assert.ok(!everything.includes(monitor.token), `the token reached the other port: ${everything}`);
      assert.equal(request.headers.cookie, undefined, 'a cookie reached the other port');
    }
    const report = JSON.parse(snoop.seen.find((r) => r.body.includes('"done"')).body);
    assert.equal(report.storage, '{}');
    assert.equal(report.referrer, '');
    assert.deepEqual(report.wsGot, [], 'the monitor\'s WebSocket gave the other page something');
  } finally {
    snoop.server.close();
  }
  // Back on the monitor's page, the token it kept logs it in again.
  await page.goto(monitor.url);
  await page.waitForFunction(() => document.getElementById('state').textContent === 'live', null, { timeout: 10000 });
});

test('the address with the token logs in and leaves the address bar without it', async () => {
  const other = await browser.newPage();
  try {
    await logIn(other, monitor, { via: 'address' });
    assert.equal(other.url(), monitor.url);
    await waitUntil('node 1 on the page', async () => (await tileText(other, 1) || '').includes(BULLETIN), 10000);
    // Any page can open the address with a fragment of its own, in a tab
    // that loads it or in one that shows the monitor already (only the
    // fragment changes): a wrong token leaves the kept one in place.
    const wrong = monitor.url + '#token=' + '0'.repeat(64);
    for (const [how, open] of [['loaded', async () => { await other.goto('about:blank'); await other.goto(wrong); }],
      ['fragment changed', () => other.goto(wrong)]]) {
      await open();
      await other.waitForFunction(() => location.hash === '' && document.getElementById('state').textContent === 'live',
        null, { timeout: 10000 }).catch(() => assert.fail(`${how}: ${other.url()}`));
      assert.equal(await other.evaluate(() => localStorage.getItem('zorva-monitor-token')), monitor.token, how);
      await waitUntil(`${how}: node 1 on the page`, async () => (await tileText(other, 1) || '').includes(BULLETIN), 10000);
    }
    // The right token by a changed fragment logs in a page that had none.
    await other.evaluate(() => localStorage.clear());
    await other.goto('about:blank');
    await other.goto(monitor.url);
    await other.waitForSelector('#login:not([hidden])');
    await other.goto(monitor.url + '#token=' + monitor.token);
    await other.waitForFunction(() => location.hash === '' && document.getElementById('state').textContent === 'live',
      null, { timeout: 10000 });
  } finally {
    await other.close();
  }
});

test('taking the keyboard needs the token again', async () => {
  const { host } = new URL(monitor.url);
  let sentRight = false;
  const got = await pageSocket(monitor.url, {
    origin: 'http://' + host, firstMessage: pageMessage('a', 0, monitor.token),
    onFrame: (frame, r) => {
      if (frame.type !== 'S' || r.triedWrong) return;
      r.triedWrong = true;
      r.socket.write(wsFrame(2, pageMessage('t', 1, 'f'.repeat(64))));
      r.socket.write(wsFrame(2, pageMessage('t', 1, '')));
      setTimeout(() => { sentRight = true; r.socket.write(wsFrame(2, pageMessage('t', 1, monitor.token))); }, 1000);
    },
    until: (r) => r.frames.some((f) => f.type === 'K' && f.payload === '1'),
  });
  const taken = got.frames.findIndex((f) => f.type === 'K' && f.payload === '1');
  assert.ok(taken >= 0, 'the right token takes the keyboard');
  assert.ok(sentRight, 'the keyboard was taken before the right token was sent');
});

test('a node that ends leaves the grid', async () => {
  nodes[1].caller.socket.destroy();
  assert.equal(await nodes[1].door.exited, 0);
  await waitUntil('node 2 to leave the page', async () => !(await tileNodes(page)).includes(2), 5000);
  assert.deepEqual(await tileNodes(page), [1], 'the other node stays');
});

// One node left: the grid's one tile measures its cell at a large font,
// and the full view's font must still leave the summary and the buttons in
// the window, at every window size.
test('the full view fits the window', async () => {
  const single = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await logIn(single, monitor);
  await waitUntil('node 1 on the page', async () => (await tileNodes(single)).includes(1), 5000);
  await single.click('.tile[data-node="1"]');
  for (const [width, height] of [[1400, 900], [1366, 768], [1280, 720], [1920, 1080], [1024, 768], [800, 600]]) {
    await single.setViewportSize({ width, height });
    const fits = await single.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => {
      const tile = document.querySelector('.tile.full');
      const box = tile.getBoundingClientRect();
      const top = tile.querySelector('.summary').getBoundingClientRect().top;
      const bottom = tile.querySelector('.buttons').getBoundingClientRect().bottom;
      const right = tile.querySelector('.xterm-screen').getBoundingClientRect().right;
      const font = [...nodes.values()][0].term.options.fontSize;
      resolve({ font, shown: top >= box.top && bottom <= box.top + tile.clientHeight && right <= box.left + tile.clientWidth });
    })));
    assert.ok(fits.shown, `${width}x${height}: summary, screen and buttons in the window at font ${fits.font}`);
    // The largest font that fits, not one the loop stepped past.
    assert.ok(fits.font >= Math.floor(height / 50), `${width}x${height}: font ${fits.font}`);
  }
  await single.close();
});

test('taking the keyboard and pressing F1 opens the chat with that node\'s caller', async () => {
  await page.click('.tile[data-node="1"]');
  await page.click('.tile[data-node="1"] button.take');
  await waitUntil('the keyboard to be ours', async () => (await tileSummary(page, 1) || '').includes('your keyboard'), 5000)
    .catch(async (error) => { throw new Error(error.message + '; ' + await diagnosis()); });
  await page.keyboard.press('F1');
  await nodes[0].caller.waitFor('chat with you', 5000);
  await waitUntil('the chat on the page', async () => (await tileText(page, 1)).includes('chat with you'), 5000);
  await waitUntil('the summary to say line chat', async () => (await tileSummary(page, 1)).includes('line chat'), 5000);
  nodes[0].caller.type('hello');
  await waitUntil('the caller\'s typing on the page', async () => (await tileText(page, 1)).includes('hello'), 5000);
  await page.keyboard.press('Escape');
  await nodes[0].caller.waitFor('Chat ended', 5000);
});

test('SIGTERM ends the monitor cleanly and takes its token file away', async () => {
  const ended = new Promise((resolve) => monitor.process.once('exit', (code) => resolve(code)));
  monitor.process.kill('SIGTERM');
  assert.equal(await ended, 0, monitor.output());
  assert.equal(fs.existsSync(monitor.tokenFile), false);
});
