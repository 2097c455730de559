  // ---------------------------------------------------------------- fetch --

  function plainHeaders(h) {
    // fromEntries keeps a later pair of the same name and stores every name
    // as an own property (also "__proto__").
    if (typeof Headers === 'function' && h instanceof Headers) return Object.fromEntries(h);
    if (Array.isArray(h)) return Object.fromEntries(h);
    return h;
  }

  async function velmFetch(url, init) {
    const opts = init === undefined || init === null ? {} : init;
    fetchSeq[0] += 1;
    const id = 'f' + fetchSeq[0];
    const stream = !!opts.stream;

    let bodyText;
    let bodyB64;
    const body = opts.body;
    if (body === undefined || body === null) {
      // no body
    } else if (typeof body === 'string') {
      bodyText = body;
    } else if (typeof URLSearchParams === 'function' && body instanceof URLSearchParams) {
      bodyText = body.toString();
    } else {
      const bytes = await binaryBytes(body);
      if (bytes) bodyB64 = toBase64(bytes);
      else bodyText = String(body);
    }

    const head = await call('fetch', {
      url: String(url),
      id,
      stream,
      method: opts.method,
      headers: plainHeaders(opts.headers),
      redirect: opts.redirect,
      bodyText,
      bodyB64,
    });

    // These statuses cannot carry a body (the Response constructor refuses
    // one), so nothing is read or pulled for them.
    let content = null;
    if (!NO_BODY_STATUSES.includes(head.status)) {
      if (stream) {
        content = new ReadableStream({
          pull: (controller) => call('fetch.pull', { id }).then((chunk) => {
            if (chunk && chunk.done) controller.close();
            else controller.enqueue(fromBase64(chunk && chunk.bodyB64));
          }),
          cancel: () => call('fetch.cancel', { id }).then(ignore, ignore),
        }, { highWaterMark: 0 }); // pull only when the reader asks
      } else if (head.bodyB64) {
        content = fromBase64(head.bodyB64);
      }
    }

    const response = new Response(content, {
      status: head.status,
      statusText: head.statusText,
      headers: head.headers,
    });
    try {
      Object.defineProperty(response, 'url', { value: head.url, configurable: true });
      Object.defineProperty(response, 'redirected', { value: head.redirected, configurable: true });
    } catch (err) {
      // An engine that refuses the own properties still gets a usable Response.
    }
    return response;
  }

  function proxyURL(url) {
    return 'velm-media://proxy/?u=' + encodeURIComponent(String(url));
  }

  function fileURL(path) {
    let p = String(path);
    // Backslashes separate directories only in drive-letter and UNC paths;
    // elsewhere they are file-name characters.
    if (/^[A-Za-z]:[\\/]/.test(p) || p.startsWith('\\\\')) p = p.replace(/\\/g, '/');
    const network = p.startsWith('//');
    if (!network && !p.startsWith('/')) p = '/' + p;
    const text = p.split('/').map(encodeURIComponent).join('/').replace(/%3A/gi, ':');
    return network ? 'file:' + text : 'file://' + text;
  }
