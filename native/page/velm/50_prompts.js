  // --------------------------------------------------- requirements prompt --

  async function promptMissing(ids, opts = {}) {
    const o = opts || {};
    const list = await call('system.requirements', { ids: ids || null });
    const missing = (Array.isArray(list) ? list : []).filter((e) => isObject(e) && !e.ok);
    if (missing.length === 0) return { missing: [], copied: false };

    const installs = missing.map((e) => e.install).filter(isObject);
    const manager = installs[0];
    const packages = [];
    for (const install of installs) {
      if (Array.isArray(install.packages)) addDistinct(packages, install.packages);
    }
    let command = null;
    if (manager && packages.length) {
      const own = Array.isArray(manager.packages) ? manager.packages[0] : undefined;
      const text = typeof manager.command === 'string' ? manager.command : '';
      const at = own ? text.indexOf(own) : -1;
      command = at >= 0 ? text.slice(0, at) + packages.join(' ') : text;
    }

    let detail = missing.map((e) => '\u2022 ' + e.feature + ' \u2014 ' + e.detail).join('\n\n');
    if (command) detail += '\n\n' + command;
    const title = o.title !== undefined && o.title !== null ? o.title
      : missing.length === 1 ? missing[0].feature + ' needs a system package'
        : 'Some features need system packages';

    if (!command) {
      await call('dialog.alert', { message: title, detail });
      return { missing, copied: false };
    }
    const yes = await call('dialog.confirm', {
      message: title,
      detail,
      ok: o.ok || 'Copy install command',
      cancel: o.cancel || 'Not now',
    });
    if (!yes) return { missing, copied: false };
    try {
      await call('clip.write', { text: command });
    } catch (err) {
      return { missing, copied: false };
    }
    return { missing, copied: true };
  }

  // ---------------------------------------------------------- coded starts --

  function codedResult(what, answer) {
    if (isObject(answer) && answer.ok) return;
    const code = (isObject(answer) && answer.code) || 'failed';
    const message = (isObject(answer) && answer.message) || what + ': ' + code;
    const err = new Error(message);
    err.code = code;
    throw err;
  }

  // --------------------------------------------------------------- dialogs --

  function dialogOpts(name, opts, textForm) {
    if (opts === undefined || opts === null) return {};
    if (textForm && typeof opts === 'string') return { detail: opts };
    if (typeof opts === 'object' && !Array.isArray(opts)) return opts;
    throw new TypeError('velm.dialog.' + name + '(message, opts): opts must be an object' +
      (textForm ? ' or a detail string' : '') +
      ', got ' + (Array.isArray(opts) ? 'an array' : typeof opts));
  }
