// The monitor end to end: two headless nodes with TCP callers, the monitor,
// and Debian's Chromium on its page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  buildDir, launchBrowser, logIn, makeBoard, pictureContent, startMonitor, startNode, stopAll, tileNodes,
  tileSummary, tileText, waitUntil,
} from './monitor_harness.mjs';

const BULLETIN = 'Zorva Top Uploaders';
let board, nodes, monitor, browser, page;
const pageErrors = [];

// What the page and the monitor said, for a failure's message.
async function diagnosis() {
  const state = await page.evaluate(() => document.getElementById('state')?.textContent).catch((e) => String(e));
  return `page state: ${state}; page errors: ${pageErrors.join(' | ')}; monitor: ${monitor.output()}`;
}

function request(url, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = http.get(url, { headers }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    });
    req.on('upgrade', (res, socket) => { socket.destroy(); resolve(res.statusCode); });
    req.on('error', reject);
  });
}

function upgrade(url, headers) {
  return request(url, {
    Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
    'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==', 'Sec-WebSocket-Protocol': 'zorva-monitor', ...headers,
  }).catch(() => 'closed');
}

before(async () => {
  board = makeBoard(2);
  nodes = [await startNode(board, 1), await startNode(board, 2)];
  for (const n of nodes) await n.caller.waitFor('Press any key', 20000);
  monitor = await startMonitor(board);
  browser = await launchBrowser();
  page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  page.on('pageerror', (error) => pageErrors.push(error.message));
  page.on('console', (message) => { if (message.type() === 'error') pageErrors.push(message.text()); });
});

after(async () => {
  if (browser) await browser.close();
  if (board) await stopAll(board);
});

test('without the token only the login page answers', async () => {
  const host = new URL(monitor.url).host;
  assert.equal(await request(monitor.url), 401);
  assert.equal(await request(monitor.url + 'xterm.js'), 401);
  assert.equal(await request(monitor.url + 'monitor.js', { Cookie: `zorva_monitor_${new URL(monitor.url).port}=0000` }), 401);
  assert.equal(await request(monitor.url + 'login'), 200);
  assert.notEqual(await upgrade(monitor.url + 'ws', { Origin: 'http://' + host }), 101, 'a WebSocket without the cookie');
  const cookie = `zorva_monitor_${new URL(monitor.url).port}=${monitor.token}`;
  assert.notEqual(await upgrade(monitor.url + 'ws', { Origin: 'http://evil.example', Cookie: cookie }), 101,
    'a WebSocket from another site');
  assert.equal(await upgrade(monitor.url + 'ws', { Origin: 'http://' + host, Cookie: cookie }), 101);
  const mode = fs.statSync(monitor.tokenFile).mode & 0o777;
  assert.equal(mode, 0o600);
});

test('the page shows both nodes with their bulletins', async () => {
  await logIn(page, monitor);
  for (const n of nodes) {
    await waitUntil(`node ${n.node}'s bulletin on the page`, async () => (await tileText(page, n.node) || '').includes(BULLETIN), 10000)
      .catch(async (error) => { throw new Error(error.message + '; ' + await diagnosis()); });
    await waitUntil(`node ${n.node}'s summary`, async () => /min left/.test(await tileSummary(page, n.node) || ''), 10000);
  }
  assert.deepEqual(await tileNodes(page), [1, 2]);
  const text = await tileText(page, 1);
  assert.match(text, /Press any key/);
  const png = await page.screenshot({ path: path.join(buildDir, 'monitor-e2e.png') });
  const content = await pictureContent(browser, png);
  assert.ok(content.colours >= 4, `colours on the screenshot: ${content.colours}`);
  assert.ok(content.drawn > 0.02, `drawn share of the screenshot: ${content.drawn}`);
});

test('a node that ends leaves the grid', async () => {
  nodes[1].caller.socket.destroy();
  assert.equal(await nodes[1].door.exited, 0);
  await waitUntil('node 2 to leave the page', async () => !(await tileNodes(page)).includes(2), 5000);
  assert.deepEqual(await tileNodes(page), [1], 'the other node stays');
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
