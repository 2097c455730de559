  // ---------------------------------------------------- page filter chain --

  const CHAIN_GLIDE = 0.015;

  function pageChain(ctx) {
    const input = ctx.createGain();
    const output = ctx.createGain();
    // Two explicit channels, so a mono source reaches both sides.
    const balance = ctx.createGain();
    balance.channelCount = 2;
    balance.channelCountMode = 'explicit';
    const split = ctx.createChannelSplitter(2);
    const left = ctx.createGain();
    const right = ctx.createGain();
    const merge = ctx.createChannelMerger(2);
    balance.connect(split);
    split.connect(left, 0);
    split.connect(right, 1);
    left.connect(merge, 0, 0);
    right.connect(merge, 0, 1);
    merge.connect(output);

    let entries = [];
    let nodes = [];

    const setValues = (node, f, smooth) => {
      const put = (param, value) => {
        if (smooth) glide(param, value, ctx, CHAIN_GLIDE);
        else param.value = value;
      };
      if (f.type === 'gain') {
        put(node.gain, num(f.gain, 1));
      } else {
        put(node.frequency, num(f.freq, 1000));
        put(node.Q, num(f.q, 1));
        put(node.gain, num(f.gain, 0));
      }
    };

    function filters(list) {
      input.disconnect();
      for (const node of nodes) node.disconnect();
      entries = (Array.isArray(list) ? list : []).map((f) => ({ ...f }));
      nodes = entries.map((f) => {
        let node;
        if (f.type === 'gain') {
          node = ctx.createGain();
        } else {
          node = ctx.createBiquadFilter();
          node.type = f.type || 'peaking';
        }
        setValues(node, f, false);
        return node;
      });
      let prev = input;
      for (const node of nodes) {
        prev.connect(node);
        prev = node;
      }
      prev.connect(balance);
      return true;
    }

    function filter(index, patch) {
      const node = nodes[index];
      if (!node) return true;
      const merged = { ...entries[index], ...patch };
      if (isObject(patch) && patch.type !== undefined && patch.type !== entries[index].type) {
        const list = entries.slice();
        list[index] = merged;
        return filters(list);
      }
      entries[index] = merged;
      setValues(node, merged, true);
      return true;
    }

    function setBalance(v) {
      let b = Number(v);
      if (Number.isNaN(b)) b = 0;
      b = Math.min(1, Math.max(-1, b));
      glide(left.gain, b > 0 ? 1 - b : 1, ctx, CHAIN_GLIDE);
      glide(right.gain, b < 0 ? 1 + b : 1, ctx, CHAIN_GLIDE);
      return true;
    }

    function clear() {
      filters([]);
      setBalance(0);
      return true;
    }

    filters([]);
    return { input, output, filters, filter, balance: setBalance, clear };
  }
