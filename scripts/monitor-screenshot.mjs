// The README's picture of the monitor: six demo nodes with callers, the
// monitor, and Chromium's screenshot of the page written to docs/monitor.png.
//   ZORVA_BUILD_DIR=$PWD/build-demo node scripts/monitor-screenshot.mjs [out.png]   (after scripts/demo --monitor built it)
import path from 'node:path';
import {
  launchBrowser, logIn, makeBoard, startMonitor, startNode, stopAll, tileSummary, tileText, waitUntil,
} from '../tests/monitor/monitor_harness.mjs';

const out = process.argv[2] || path.join(path.dirname(new URL(import.meta.url).pathname), '..', 'docs', 'monitor.png');
const count = 6;
const board = makeBoard(count, 'zorva-monitor-shot-');
let browser;
try {
  const nodes = [];
  // Callers on terminals of today, as the summaries then show them.
  const terminals = [{ type: 'XTERM', columns: 80, rows: 24 }, { type: 'PUTTY', columns: 132, rows: 43 }, null];
  for (let node = 1; node <= count; ++node) nodes.push(await startNode(board, node, terminals[(node - 1) % terminals.length]));
  for (const n of nodes) await n.caller.waitFor('Press any key', 20000);
  const monitor = await startMonitor(board);
  browser = await launchBrowser();
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await logIn(page, monitor);
  for (const n of nodes) {
    await waitUntil(`node ${n.node} on the page`, async () => (await tileText(page, n.node) || '').includes('Press any key'), 10000);
    await waitUntil(`node ${n.node}'s summary`, async () => /min left/.test(await tileSummary(page, n.node) || ''), 15000);
  }
  await page.screenshot({ path: out });
  console.log(`wrote ${out}`);
} catch (error) {
  console.error(String(error.message || error));
  process.exitCode = 1;
} finally {
  if (browser) await browser.close();
  await stopAll(board);
}
