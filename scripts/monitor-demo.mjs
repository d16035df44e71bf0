// The monitor's demo: a demo board with a few headless nodes, a TCP caller
// on each, and zorva-monitor watching them, until Ctrl-C.
//   node scripts/monitor-demo.mjs [nodes]   (scripts/demo --monitor runs it)
import { makeBoard, startMonitor, startNode, stopAll } from '../tests/monitor/monitor_harness.mjs';

const count = Math.min(Math.max(parseInt(process.argv[2] || '3', 10) || 3, 1), 16);
const board = makeBoard(count, 'zorva-monitor-demo-');
let stopping = false;
async function stop() {
  if (stopping) return;
  stopping = true;
  await stopAll(board);
  process.exit(0);
}
process.on('SIGINT', stop);
process.on('SIGTERM', stop);

try {
  for (let node = 1; node <= count; ++node) {
    const { caller, port } = await startNode(board, node);
    console.log(`node ${node}: a caller on 127.0.0.1:${port}`);
    caller.socket.on('close', () => console.log(`node ${node}: the caller's line closed`));
  }
  const monitor = await startMonitor(board);
  console.log(monitor.output().trimEnd());
  console.log(`\nopen ${monitor.url} and give the token (cat ${monitor.tokenFile}); Ctrl-C ends the demo`);
} catch (error) {
  console.error(String(error.message || error));
  await stopAll(board);
  process.exit(1);
}
