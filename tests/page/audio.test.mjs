// The page filter chain and the sampler host, on a small stand-in for the
// Web Audio graph that records values, glides, connections and stops.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, loadReadyPage, settle } from './harness.mjs';

class Param {
  constructor(value) {
    this.value = value;
    this.glides = [];
  }
  setTargetAtTime(value, at, timeConstant) {
    this.glides.push([value, at, timeConstant]);
  }
  cancelScheduledValues() {}
}

class Node {
  constructor(kind) {
    this.kind = kind;
    this.out = [];
  }
  connect(node, output = 0, input = 0) {
    this.out.push({ node, output, input });
    return node;
  }
  disconnect() {
    this.out = [];
  }
}

class FakeAudioContext {
  constructor() {
    this.currentTime = 10;
    this.state = 'running';
    this.resumed = 0;
    this.destination = new Node('destination');
    this.sources = [];
    FakeAudioContext.made.push(this);
  }
  node(kind, params) {
    const n = new Node(kind);
    for (const [k, v] of Object.entries(params)) n[k] = new Param(v);
    return n;
  }
  createGain() { return this.node('gain', { gain: 1 }); }
  createStereoPanner() { return this.node('panner', { pan: 0 }); }
  createBiquadFilter() {
    const n = this.node('biquad', { frequency: 350, Q: 1, gain: 0 });
    n.type = 'lowpass';
    return n;
  }
  createChannelSplitter() { return new Node('splitter'); }
  createChannelMerger() { return new Node('merger'); }
  createBufferSource() {
    const n = this.node('source', { playbackRate: 1 });
    n.stops = [];
    n.start = () => { n.started = true; };
    n.stop = (...at) => { n.stops.push(at); };
    this.sources.push(n);
    return n;
  }
  decodeAudioData(bytes) {
    const view = new Uint8Array(bytes);
    if (view.length === 0) return Promise.reject(new Error('cannot decode'));
    return Promise.resolve({ decoded: [...view] });
  }
  resume() {
    this.resumed += 1;
    return Promise.resolve();
  }
}
FakeAudioContext.made = [];

// The nodes from `from` along each node's first connection, up to `until`.
function path(from, until) {
  const out = [];
  let n = from.out[0]?.node;
  while (n && n !== until) {
    out.push(n);
    n = n.out[0]?.node;
  }
  assert.equal(n, until, 'the chain ends at the balance stage');
  return out;
}

describe('page filter chain', () => {
  const make = () => {
    const ctx = new FakeAudioContext();
    const chain = loadPage().velm.audio.pageChain(ctx);
    const balance = chain.input.out[0].node;
    const [split] = balance.out.map((c) => c.node);
    const [left, right] = split.out.map((c) => c.node);
    return { ctx, chain, balance, split, left, right };
  };

  test('starts empty with a two-channel balance stage feeding the output', () => {
    const { chain, balance, split, left, right } = make();
    assert.deepEqual([balance.channelCount, balance.channelCountMode], [2, 'explicit']);
    assert.deepEqual(split.out.map((c) => c.output), [0, 1]);
    assert.deepEqual([left.out[0].input, right.out[0].input], [0, 1]);
    assert.equal(left.out[0].node.out[0].node, chain.output);
    assert.deepEqual(Object.keys(chain), ['input', 'output', 'filters', 'filter', 'balance', 'clear']);
  });

  test('filters builds one node per entry with its values set outright', () => {
    const { chain, balance } = make();
    assert.equal(chain.filters([{ type: 'lowpass', freq: 500 }, { type: 'gain', gain: 0 }, { q: 4, gain: -3 }]), true);
    const [low, mute, peak] = path(chain.input, balance);
    assert.deepEqual([low.type, low.frequency.value, low.Q.value, low.gain.value], ['lowpass', 500, 1, 0]);
    assert.equal(mute.kind, 'gain');
    assert.equal(mute.gain.value, 0, 'a gain of 0 mutes');
    assert.deepEqual([peak.type, peak.frequency.value, peak.Q.value, peak.gain.value], ['peaking', 1000, 4, -3]);
    assert.ok([low, mute, peak].every((n) => Object.values(n).every((p) => !(p instanceof Param) || !p.glides.length)));

    chain.filters();
    assert.deepEqual(path(chain.input, balance), []);
    assert.deepEqual(low.out, [], 'replaced nodes are disconnected');
  });

  test('filter glides a node, rebuilds on a new type, ignores a missing index', () => {
    const { ctx, chain, balance } = make();
    chain.filters([{ type: 'peaking', freq: 200, gain: 2 }]);
    const [node] = path(chain.input, balance);
    assert.equal(chain.filter(0, { gain: 6 }), true);
    assert.equal(path(chain.input, balance)[0], node);
    assert.deepEqual(node.gain.glides, [[6, ctx.currentTime, 0.015]]);
    assert.deepEqual(node.frequency.glides, [[200, ctx.currentTime, 0.015]]);

    assert.equal(chain.filter(3, { gain: 1 }), true);
    chain.filter(0, { type: 'highpass' });
    const [rebuilt] = path(chain.input, balance);
    assert.notEqual(rebuilt, node);
    assert.deepEqual([rebuilt.type, rebuilt.frequency.value, rebuilt.gain.value], ['highpass', 200, 6]);
  });

  test('balance lowers the far side; clear empties the chain and centres', () => {
    const { ctx, chain, balance, left, right } = make();
    const last = (p) => p.glides.at(-1)[0];
    const cases = [[0.25, 0.75, 1], [-1, 1, 0], [5, 0, 1], ['-0.5', 1, 0.5], ['left', 1, 1]];
    for (const [v, l, r] of cases) {
      assert.equal(chain.balance(v), true);
      assert.deepEqual([last(left.gain), last(right.gain)], [l, r], String(v));
    }
    assert.equal(left.gain.glides[0][2], 0.015);
    chain.filters([{ type: 'notch' }]);
    chain.balance(1);
    assert.equal(chain.clear(), true);
    assert.deepEqual(path(chain.input, balance), []);
    assert.deepEqual([last(left.gain), last(right.gain)], [1, 1]);
    assert.equal(left.gain.glides.at(-1)[1], ctx.currentTime);
  });
});

describe('sampler host', () => {
  const WAV = Buffer.from('RIFF....WAVE');

  async function hostWithBuffer(name = 'kick') {
    FakeAudioContext.made.length = 0;
    const fetched = [];
    const page = await loadReadyPage({
      window: { AudioContext: FakeAudioContext },
      fetch: async (url) => {
        fetched.push(url);
        return new Response(WAV);
      },
    });
    page.window.__velmSampler.load(name, '/snd/a b.wav');
    await settle();
    await settle();
    await page.answer('sampler.hostResult', { ok: true });
    const ctx = FakeAudioContext.made[0];
    return { page, host: page.window.__velmSampler, ctx, fetched };
  }

  test('load reads the file through its file URL and reports success', async () => {
    const { page, fetched } = await hostWithBuffer('kick');
    assert.deepEqual(fetched, ['file:///snd/a%20b.wav']);
    assert.deepEqual(page.sent.map((s) => s.params), [{ name: 'kick', ok: true }]);
  });

  test('load falls back to the backend\'s bytes, and reports a failure with its message', async () => {
    const page = await loadReadyPage({
      window: { AudioContext: FakeAudioContext },
      fetch: async () => new Response('missing', { status: 404 }),
    });
    const host = page.window.__velmSampler;
    host.load('snare', '/snd/snare.wav');
    await settle();
    await page.answer('sampler.bytes', { b64: WAV.toString('base64') });
    await settle();
    assert.deepEqual(page.pending('sampler.hostResult').params, { name: 'snare', ok: true });
    assert.deepEqual(page.sent[0].params, { name: 'snare' });

    page.clear();
    host.load('bad', '/snd/bad.wav');
    await settle();
    await page.answer('sampler.bytes', { b64: '' });
    await settle();
    assert.deepEqual(page.pending('sampler.hostResult').params, { name: 'bad', ok: false, error: 'no audio data' });
    await page.fail('sampler.hostResult', 'down');
  });

  test('a 33rd voice stops the oldest with a fade; the host never holds more than 32', async () => {
    const { host, ctx } = await hostWithBuffer();
    for (let i = 1; i <= 33; i++) host.play(`v${i}`, 'kick', 1, 0, 1, false);
    const [oldest, ...rest] = ctx.sources;
    assert.equal(ctx.sources.length, 33);
    assert.ok(ctx.sources.every((s) => s.started));
    assert.deepEqual(oldest.stops, [[ctx.currentTime + 0.05]]);
    assert.equal(oldest.out[0].node.gain.glides.at(-1)[0], 0);
    assert.ok(rest.every((s) => s.stops.length === 0));

    host.play('v34', 'kick', 1, 0, 1, false);
    assert.deepEqual(rest.map((s) => s.stops.length), [1, ...Array(31).fill(0)], 'then the next oldest');

    host.stopAll();
    const stopped = ctx.sources.filter((s) => s.stops.length === 1).length;
    assert.equal(stopped, 34, 'stopAll reached exactly the 32 held voices');
  });

  test('play wires source, gain and panner to the master; end forgets the voice', async () => {
    const { host, ctx } = await hostWithBuffer();
    host.play('v1', 'nothing', 1, 0, 1, false);
    assert.equal(ctx.sources.length, 0, 'an unknown buffer plays nothing');
    host.play('v1', 'kick', 0.5, -0.25, 1.5, 1);
    const [src] = ctx.sources;
    const gain = src.out[0].node;
    const panner = gain.out[0].node;
    const master = panner.out[0].node;
    assert.deepEqual([src.playbackRate.value, src.loop, gain.gain.value, panner.pan.value], [1.5, true, 0.5, -0.25]);
    assert.equal(master.out[0].node, ctx.destination);

    host.set('v1', 0.1, 0.9, 2);
    assert.deepEqual([gain.gain.glides, panner.pan.glides], [[[0.1, 10, 0.005]], [[0.9, 10, 0.005]]]);
    assert.equal(src.playbackRate.value, 2);
    host.set('v1', undefined, undefined, undefined);
    assert.deepEqual([gain.gain.glides.length, src.playbackRate.value], [1, 2]);

    src.onended();
    assert.deepEqual([src.out, gain.out, panner.out], [[], [], []]);
    host.stop('v1');
    assert.deepEqual(src.stops, [], 'an ended voice is no longer held');
  });

  test('unload stops that buffer\'s voices at once; master is remembered', async () => {
    const { host, ctx, page } = await hostWithBuffer('kick');
    host.master(0.4);
    host.load('hat', '/snd/hat.wav');
    await settle();
    await settle();
    await page.answer('sampler.hostResult', { ok: true });
    host.play('a', 'kick', 1, 0, 1, false);
    host.play('b', 'hat', 1, 0, 1, false);
    host.unload('kick');
    assert.deepEqual(ctx.sources.map((s) => s.stops), [[[]], []]);
    host.play('c', 'kick', 1, 0, 1, false);
    assert.equal(ctx.sources.length, 2, 'the buffer is gone');

    const master = ctx.sources[1].out[0].node.out[0].node.out[0].node;
    assert.equal(master.gain.value, 1);
    assert.deepEqual(master.gain.glides, [[0.4, 10, 0.015]]);
  });

  test('a master value set before the first sound is the master gain\'s start value', async () => {
    FakeAudioContext.made.length = 0;
    const page = await loadReadyPage({ window: { AudioContext: FakeAudioContext }, fetch: async () => new Response(WAV) });
    page.window.__velmSampler.master(0.3);
    assert.equal(FakeAudioContext.made.length, 0, 'no context before a sound needs one');
    page.window.__velmSampler.load('kick', '/k.wav');
    await settle();
    await settle();
    const ctx = FakeAudioContext.made[0];
    page.window.__velmSampler.play('a', 'kick', 1, 0, 1, false);
    assert.equal(ctx.sources[0].out[0].node.out[0].node.out[0].node.gain.value, 0.3);
  });

  test('a suspended context is asked to resume on use', async () => {
    const { host, ctx } = await hostWithBuffer();
    ctx.state = 'suspended';
    host.play('a', 'kick', 1, 0, 1, false);
    assert.equal(ctx.resumed, 1);
  });
});
