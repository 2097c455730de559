  // --------------------------------------------------------- sampler host --

  // The backend drives one mixer in the main window's page by evaluating
  // scripts that call these functions; results go back as calls.
  const SAMPLER_VOICE_GLIDE = 0.005;
  const SAMPLER_FADE = 0.01;
  const SAMPLER_FADE_STOP = 0.05;
  const SAMPLER_MASTER_GLIDE = 0.015;

  function makeSamplerHost() {
    let ctx = null;
    let master = null;
    let masterValue = 1;
    let seq = 1;
    const buffers = new Map(); // name -> AudioBuffer
    const voices = new Map(); // id -> {source, gain, panner, name, seq}

    function audio() {
      if (!ctx) {
        const Ctx = window.AudioContext || window.webkitAudioContext;
        ctx = new Ctx();
        master = ctx.createGain();
        master.gain.value = masterValue;
        master.connect(ctx.destination);
      }
      if (ctx.state === 'suspended') {
        try {
          Promise.resolve(ctx.resume()).catch(ignore);
        } catch (err) {
          // resuming is best effort; the next use asks again
        }
      }
      return ctx;
    }

    async function readFile(name, path) {
      try {
        const res = await fetch(fileURL(path));
        if (!res.ok) throw new Error('http ' + res.status);
        return await res.arrayBuffer();
      } catch (err) {
        const answer = await call('sampler.bytes', { name });
        return fromBase64(answer && answer.b64).buffer;
      }
    }

    function stopFaded(id) {
      const v = voices.get(id);
      if (!v) return;
      voices.delete(id);
      try {
        const t = ctx.currentTime;
        v.gain.gain.cancelScheduledValues(t);
        v.gain.gain.setTargetAtTime(0, t, SAMPLER_FADE);
        v.source.stop(t + SAMPLER_FADE_STOP);
      } catch (err) {
        // already stopped
      }
    }

    function stopNow(id) {
      const v = voices.get(id);
      if (!v) return;
      voices.delete(id);
      try {
        v.source.stop();
      } catch (err) {
        // already stopped
      }
    }

    return {
      load(name, path) {
        (async () => {
          const bytes = await readFile(name, path);
          // Some engines never settle decodeAudioData on an empty buffer.
          if (!bytes.byteLength) throw new Error('no audio data');
          const buffer = await audio().decodeAudioData(bytes);
          buffers.set(name, buffer);
          await call('sampler.hostResult', { name, ok: true });
        })().catch((err) => {
          const error = err && err.message ? err.message : String(err);
          return call('sampler.hostResult', { name, ok: false, error });
        }).catch(ignore);
      },

      play(id, name, vol, pan, rate, loop) {
        const buffer = buffers.get(name);
        if (!buffer) return;
        const c = audio();
        // A reused id must not leave its old voice playing out of reach.
        stopFaded(id);
        while (voices.size >= MAX_VOICES) {
          let oldest = null;
          for (const [vid, v] of voices) if (oldest === null || v.seq < voices.get(oldest).seq) oldest = vid;
          stopFaded(oldest);
        }
        const source = c.createBufferSource();
        source.buffer = buffer;
        source.playbackRate.value = num(rate, 1);
        source.loop = !!loop;
        const gain = c.createGain();
        gain.gain.value = num(vol, 1);
        const panner = c.createStereoPanner();
        panner.pan.value = num(pan, 0);
        source.connect(gain);
        gain.connect(panner);
        panner.connect(master);
        const voice = { source, gain, panner, name, seq: seq++ };
        source.onended = () => {
          if (voices.get(id) === voice) voices.delete(id);
          for (const node of [source, gain, panner]) {
            try { node.disconnect(); } catch (err) { /* already disconnected */ }
          }
        };
        voices.set(id, voice);
        source.start();
      },

      set(id, vol, pan, rate) {
        const v = voices.get(id);
        if (!v) return;
        if (given(vol)) glide(v.gain.gain, vol, ctx, SAMPLER_VOICE_GLIDE);
        if (given(pan)) glide(v.panner.pan, pan, ctx, SAMPLER_VOICE_GLIDE);
        if (given(rate)) v.source.playbackRate.value = rate;
      },

      stop(id) {
        stopFaded(id);
      },

      stopAll() {
        for (const id of [...voices.keys()]) stopFaded(id);
      },

      master(v) {
        masterValue = num(v, masterValue);
        if (master) glide(master.gain, masterValue, ctx, SAMPLER_MASTER_GLIDE);
      },

      unload(name) {
        buffers.delete(name);
        for (const [id, v] of [...voices]) if (v.name === name) stopNow(id);
      },
    };
  }
