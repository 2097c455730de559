  // ----------------------------------------------------------- api: macos --

  const macosApi = {
    applescript: (source) => call('macos.applescript', { source }),
    quickLook: (paths) => call('macos.quickLook', { paths }),
    ocr: (path) => call('macos.ocr', { path }),
    recorder: {
      start: (opts) => call('macos.recorder.start', opts || {}),
      stop: () => call('macos.recorder.stop'),
    },
    ai: {
      availability: () => call('macos.ai.availability'),
      generate: (prompt, opts) => {
        if (opts && opts.tools !== undefined && opts.tools !== null) {
          console.warn('velm.macos.ai.generate: `tools` only works from the backend ' +
            '(app.macos.ai.generate) \u2014 ignored here');
        }
        return call('macos.ai.generate', { prompt, instructions: opts ? opts.instructions : undefined });
      },
    },
    selectedText: () => call('macos.selectedText'),
    otherWindows: () => call('macos.otherWindows'),
    moveWindow: (pid, rect) => call('macos.moveWindow', { pid, ...rect }),
  };
