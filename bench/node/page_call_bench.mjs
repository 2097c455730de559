// Page-call round trip through the Node SDK against the C++ velmor_peer, in
// the same run: the page loop of bench/baseline/page_call.html (5000
// sequential calls, then rounds of 1000 in flight) answered once by
// build/bench/sdk_node_peer_bench and once by an App of the SDK, runs
// alternating. What the SDK adds is the difference of the medians (the
// machine is usually shared, so it is also measured directly: the time from
// a CALL line reaching the SDK to its RET being written).
//
// Run inside a desktop session:
//   tests/session.sh node bench/node/page_call_bench.mjs [BUILD_DIR]
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { App } from '../../sdk/node/index.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const source = path.resolve(here, '..', '..');
const build = path.resolve(process.argv[2] || path.join(source, 'build'));
const launcher = path.join(build, 'velmor-launcher');
const peerBench = path.join(build, 'bench', 'sdk_node_peer_bench');
const page = path.join(source, 'bench', 'baseline', 'page_call.html');
const RUNS = 5;

const pct = (values, p) => {
  const v = [...values].sort((a, b) => a - b);
  return v[Math.min(v.length - 1, Math.floor(p * v.length))];
};
const GOAL_US = 20;

function runPeer() {
  return new Promise((resolve, reject) => {
    const child = spawn(peerBench, [page], { env: { ...process.env, VELMOR_LAUNCHER: launcher }, stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (c) => { out += c; });
    child.on('close', (code) => (code === 0 ? resolve(JSON.parse(out)) : reject(new Error(`sdk_node_peer_bench ended with ${code}`))));
  });
}

async function runSdk() {
  const app = new App(page, { launcher });
  const stamps = [];
  let done;
  const result = new Promise((r) => { done = r; });
  app.handle('bench', (p) => {
    if (p.key.startsWith('L:')) stamps.push(process.hrtime.bigint());
    return null;
  });
  app.handle('bench.result', (p) => {
    done(p.rates);
    return null;
  });
  await app.start();
  // Time inside the SDK per call: the CALL line read, to its RET written
  // (handlers settle within the same turn of the event loop).
  const inside = [];
  const read = app._line.bind(app);
  const write = app._write.bind(app);
  let t0 = 0n;
  app._line = (line) => { t0 = process.hrtime.bigint(); read(line); };
  app._write = (line) => {
    write(line);
    if (t0 && line.startsWith('RET ')) inside.push(Number(process.hrtime.bigint() - t0) / 1000);
    t0 = 0n;
  };
  const rates = await result;
  await app.close();
  const gaps = [];
  for (let i = 1; i < stamps.length; i++) gaps.push(Number(stamps[i] - stamps[i - 1]) / 1000);
  return { gaps, rates, inside };
}


const peer = { gaps: [], rates: [] };
const sdk = { gaps: [], rates: [], inside: [] };
// Each pair of runs, one after the other, gives one difference of medians.
const added = [];
const addedFast = []; // the same for the 10th percentile: the quickest calls, least disturbed by load
for (let i = 0; i < RUNS; i++) {
  const pair = [];
  for (const [into, run] of [[peer, runPeer], [sdk, runSdk]]) {
    const r = await run();
    into.gaps.push(...r.gaps);
    into.rates.push(...r.rates);
    if (r.inside) into.inside.push(...r.inside);
    pair.push([pct(r.gaps, 0.5), pct(r.gaps, 0.1)]);
  }
  added.push(pair[1][0] - pair[0][0]);
  addedFast.push(pair[1][1] - pair[0][1]);
}
if (!peer.gaps.length || !sdk.gaps.length) {
  console.error('page_call_bench.mjs: a run produced no figures');
  process.exit(1);
}
const row = (name, gaps) => console.log(`  ${name} ${[0.1, 0.5, 0.99].map((p) => pct(gaps, p).toFixed(1).padStart(8)).join(' /')}`);
console.log(`page-call round trip, ${sdk.gaps.length} sequential calls each (us): p10 / median / p99`);
row('C++ velmor_peer', peer.gaps);
row('Node SDK       ', sdk.gaps);
console.log(`  the SDK adds ${pct(added, 0.5).toFixed(1)} us per call, median of ${RUNS} paired runs (goal <= ${GOAL_US});` +
  ` pairs: ${added.map((d) => d.toFixed(1)).join(', ')}`);
console.log(`  at the 10th percentile it adds ${pct(addedFast, 0.5).toFixed(1)} us; pairs: ${addedFast.map((d) => d.toFixed(1)).join(', ')}`);
console.log(`  inside the SDK, CALL read to RET written: median ${pct(sdk.inside, 0.5).toFixed(1)} / p99 ${pct(sdk.inside, 0.99).toFixed(1)}`);
console.log(`throughput, 1000 calls in flight (calls/s, median of ${sdk.rates.length} rounds)`);
console.log(`  C++ velmor_peer  ${pct(peer.rates, 0.5).toFixed(0).padStart(10)}`);
console.log(`  Node SDK         ${pct(sdk.rates, 0.5).toFixed(0).padStart(10)}`);
console.log(`  ratio ${(pct(sdk.rates, 0.5) / pct(peer.rates, 0.5)).toFixed(2)}`);
