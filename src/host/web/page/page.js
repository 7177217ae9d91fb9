'use strict';
// The page around the program (veltrix.js, built from web.cpp): the pack it runs on, the
// canvas the frames go to, the keys it gets, its sound (audio.js).
//
// Query: ?pack=URL runs a pack of this site instead of the demo pack; ?aspect=0 shows
// square pixels instead of the 4:3 monitor's shape; ?scale=sharp|integer|smooth scales as
// the window's --scale does (sharp: filling the page, crisp); ?baud=RATE and
// ?autoscroll=ROWS start the modem speed and scroll choosers (the command line's --baud and
// --autoscroll), which the program takes at once when they change.

// KeyboardEvent.code -> the key's USB HID usage, which is how SDL numbers scancodes and so
// what the window's key table (window/keys.cpp) takes.
const kUsages = (() => {
  const usages = {};
  'ABCDEFGHIJKLMNOPQRSTUVWXYZ'.split('').forEach((c, i) => { usages['Key' + c] = 4 + i; });
  '1234567890'.split('').forEach((c, i) => { usages['Digit' + c] = 30 + i; });
  for (let i = 1; i <= 12; ++i) usages['F' + i] = 57 + i;
  '1234567890'.split('').forEach((c, i) => { usages['Numpad' + c] = 89 + i; });
  const named = [
    ['Enter', 40], ['Escape', 41], ['Backspace', 42], ['Tab', 43], ['Space', 44],
    ['Minus', 45], ['Equal', 46], ['BracketLeft', 47], ['BracketRight', 48],
    ['Backslash', 49], ['Semicolon', 51], ['Quote', 52], ['Backquote', 53], ['Comma', 54],
    ['Period', 55], ['Slash', 56], ['CapsLock', 57], ['PrintScreen', 70],
    ['ScrollLock', 71], ['Pause', 72], ['Insert', 73], ['Home', 74], ['PageUp', 75],
    ['Delete', 76], ['End', 77], ['PageDown', 78], ['ArrowRight', 79], ['ArrowLeft', 80],
    ['ArrowDown', 81], ['ArrowUp', 82], ['NumLock', 83], ['NumpadDivide', 84],
    ['NumpadMultiply', 85], ['NumpadSubtract', 86], ['NumpadAdd', 87], ['NumpadEnter', 88],
    ['NumpadDecimal', 99], ['IntlBackslash', 100], ['ContextMenu', 101],
    ['ControlLeft', 224], ['ShiftLeft', 225], ['AltLeft', 226], ['MetaLeft', 227],
    ['ControlRight', 228], ['ShiftRight', 229], ['AltRight', 230], ['MetaRight', 231],
  ];
  for (const [code, usage] of named) usages[code] = usage;
  return usages;
})();
// Keys the browser keeps for itself: reload, full screen, its tools.
const kBrowserKeys = new Set(['F5', 'F11', 'F12']);

const page = {
  firstFrameMs: null,  // from the start of the page's navigation to the first frame drawn
  frames: 0,           // frames drawn on the canvas
  rowsDrawn: 0,        // the frame's pixel rows drawn on it, all told
  source: null,        // the frame at 1:1, which the canvas shows at its layout
  console: '',         // the program's console text (from the PC character set)
  consoleTail: '',     // its last lines when a run ended, as the screen held them
  exitCode: null,      // the last run's, once it ended
  running: false,
  error: null,
};
window.veltrix = page;

const status = document.getElementById('status');
const canvas = document.getElementById('frame');
const context = canvas.getContext('2d');
const source = document.createElement('canvas');  // the frame at 1:1
const sourceContext = source.getContext('2d');
page.source = source;
const prescaled = document.createElement('canvas');
const prescaledContext = prescaled.getContext('2d');
const params = new URLSearchParams(location.search);
const aspect = params.get('aspect') !== '0';
const scaling = params.get('scale') || 'sharp';

function Fail(message) {
  page.error = message;
  status.textContent = message;
}

// ---- Frames ---------------------------------------------------------------------------

let drawPending = false;
let layout = null;

const screenArea = document.getElementById('screen');

// Where the frame goes in its area of the page (all of it, or what the soft keys leave), as
// the window lays it out (web_layout).
function Layout() {
  const ratio = window.devicePixelRatio || 1;
  const outW = Math.round(screenArea.clientWidth * ratio);
  const outH = Math.round(screenArea.clientHeight * ratio);
  // Called directly: a ccall while the program waits would take over the promise of its run.
  const name = new TextEncoder().encode(scaling + '\0');
  const out = Module._malloc(7 * 4 + name.length);
  Module.HEAPU8.set(name, out + 7 * 4);
  Module._web_layout(outW, outH, source.width, source.height, aspect ? 1 : 0, out + 7 * 4, out);
  const v = Array.from(Module.HEAP32.subarray(out >> 2, (out >> 2) + 7));
  Module._free(out);
  layout = { x: v[0], y: v[1], w: v[2], h: v[3], exact: v[4] === 1, px: v[5], py: v[6] };
  canvas.width = layout.w;
  canvas.height = layout.h;
  canvas.style.left = layout.x / ratio + 'px';
  canvas.style.top = layout.y / ratio + 'px';
  canvas.style.width = layout.w / ratio + 'px';
  canvas.style.height = layout.h / ratio + 'px';
  if (!layout.exact) {
    prescaled.width = source.width * layout.px;
    prescaled.height = source.height * layout.py;
  }
}

// On the page's next animation frame: the rows of the frame that changed since the last
// drawing (all of them after a new layout) drawn at the layout's size: whole multiples
// with nearest pixels, other sizes enlarged by the layout's whole factors first and then
// filtered down (as the window's texture drawing does), clipped to the rows that changed
// and a pixel around them, so that the canvas is as a drawing of the whole frame leaves it.
let dirtyFirst = 0, dirtyEnd = 0;  // source pixel rows to draw, [first, end)

function Draw() {
  drawPending = false;
  if (!layout) {
    Layout();
    dirtyFirst = 0;
    dirtyEnd = source.height;
  }
  const first = dirtyFirst, end = dirtyEnd;
  dirtyFirst = dirtyEnd = 0;
  if (layout.w <= 0 || layout.h <= 0 || end <= first) return;
  const scaleY = layout.h / source.height;
  const top = Math.max(0, Math.floor(first * scaleY) - 1);
  const bottom = Math.min(layout.h, Math.ceil(end * scaleY) + 1);
  context.save();
  context.beginPath();
  context.rect(0, top, layout.w, bottom - top);
  context.clip();
  if (layout.exact) {
    context.imageSmoothingEnabled = false;
    context.drawImage(source, 0, 0, layout.w, layout.h);
  } else {
    const from = Math.max(0, first - 1), to = Math.min(source.height, end + 1);
    prescaledContext.imageSmoothingEnabled = false;
    prescaledContext.drawImage(source, 0, from, source.width, to - from, 0, from * layout.py,
                               prescaled.width, (to - from) * layout.py);
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = 'low';
    context.drawImage(prescaled, 0, 0, layout.w, layout.h);
  }
  context.restore();
  ++page.frames;
  page.rowsDrawn += end - first;
  ShowModemRate();
  if (page.firstFrameMs === null) page.firstFrameMs = performance.now();
}

function RequestDraw() {
  if (drawPending) return;
  drawPending = true;
  requestAnimationFrame(Draw);
}

new ResizeObserver(() => {
  layout = null;
  if (page.firstFrameMs !== null) RequestDraw();  // else the first frame lays it out
}).observe(screenArea);

// ---- Waiting --------------------------------------------------------------------------

// A short wait's timer (under 4 ms) is set from a message task of its own: set from the
// callback of another timer, as the program's run (which a timer resumes) would set it, it
// would be nested, and nested timers are held to 4 ms at least. Timers are whole
// milliseconds: rounded up, or they would wake the program a little early, to wait again.
let waiter = null, waitTimer = null, waitMs = 0, waitNumber = 0;
let stopAsked = false;
const waitStart = new MessageChannel();
waitStart.port1.onmessage = (event) => {
  if (event.data !== waitNumber || !waiter) return;  // woken before its timer was set
  waitTimer = setTimeout(Wake, waitMs);
};

function Wake() {
  if (waitTimer !== null) clearTimeout(waitTimer);
  waitTimer = null;
  const resolve = waiter;
  waiter = null;
  if (resolve) resolve();
}

// ---- Keys -----------------------------------------------------------------------------

const held = new Set();      // usages down, as the program has them
const heldBack = new Set();  // keys whose press the page kept (Alt+Enter), and so their release

function Key(usage, down) {
  if (!page.running) return;
  if (down) {
    document.body.classList.add('keyed');
    document.body.classList.remove('asking');
  }
  Module._web_key(usage, down ? 1 : 0);
  Wake();
  if (down) Sound.Start();
}

function ReleaseAll() {
  for (const usage of held) Key(usage, false);
  held.clear();
  heldBack.clear();
}

function ToggleFullScreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen();
  } else {
    document.documentElement.requestFullscreen().catch(() => {});
  }
}

window.addEventListener('keydown', (event) => {
  const usage = kUsages[event.code];
  if (usage === undefined) return;
  if (!kBrowserKeys.has(event.code)) event.preventDefault();
  if ((event.code === 'Enter' || event.code === 'NumpadEnter') && event.altKey) {
    if (!event.repeat) ToggleFullScreen();
    heldBack.add(usage);
    return;
  }
  held.add(usage);
  Key(usage, true);  // a repeat is the typematic repeat: the make code again
});
window.addEventListener('keyup', (event) => {
  const usage = kUsages[event.code];
  if (usage === undefined) return;
  if (!kBrowserKeys.has(event.code)) event.preventDefault();
  if (heldBack.delete(usage)) return;
  if (!held.delete(usage)) return;
  Key(usage, false);
});
window.addEventListener('blur', ReleaseAll);
window.addEventListener('focus', ReleaseAll);
document.addEventListener('visibilitychange', () => { if (document.hidden) ReleaseAll(); });

// ---- Sound ----------------------------------------------------------------------------

// Started at the first key (browsers let a page make sound only after a gesture): the chip's
// samples go to an AudioWorklet (audio.js), or where there is none (a page not served from
// a secure origin) to a ScriptProcessor on this thread; both play them through an analyser.
const Sound = {
  context: null,
  analyser: null,
  post: null,  // hands a chunk of samples to whichever plays them
  Start() {
    if (this.context) return;
    const AudioContextType = window.AudioContext || window.webkitAudioContext;
    if (!AudioContextType) return;
    const context = new AudioContextType({ latencyHint: 'interactive' });
    this.context = context;
    this.analyser = context.createAnalyser();
    this.analyser.fftSize = 32768;
    this.analyser.smoothingTimeConstant = 0;
    this.analyser.connect(context.destination);
    const fallback = () => {
      const queue = new SampleQueue(context.sampleRate);
      const node = context.createScriptProcessor(1024, 0, 1);
      node.onaudioprocess = (event) => queue.Pull(event.outputBuffer.getChannelData(0));
      node.connect(this.analyser);
      this.post = (samples, first) => queue.Push(samples, first);
    };
    if (!context.audioWorklet) {
      fallback();
    } else {
      context.audioWorklet.addModule('audio.js').then(() => {
        const node = new AudioWorkletNode(context, 'veltrix-chip', { outputChannelCount: [1] });
        node.connect(this.analyser);
        this.post = (samples, first) => node.port.postMessage({ samples, first }, [samples.buffer]);
      }, fallback);
    }
    // Made in the key's gesture, which lets it sound; suspended until the chip makes a sound
    // (none comes when the music was declined).
    context.suspend();
    this.quietSince = -Infinity;
  },
  // At the end of a run: the output closed (a running one costs the browser several percent
  // of a core); the next run's first key makes another.
  Stop() {
    if (!this.context) return;
    this.context.close().catch(() => {});
    this.context = this.analyser = this.post = this.quietSince = null;
  },
  // The chip's samples as the program made them. After two seconds of silence the
  // output is suspended (a running one costs the browser several percent of a core) until
  // a sample that is not silent comes.
  quietSince: null,
  Feed(view, first) {
    if (!this.post) return;
    let silent = true;
    for (let i = 0; i < view.length && silent; ++i) silent = view[i] === 0;
    const now = performance.now();
    if (!silent) {
      this.quietSince = null;
      if (this.context.state === 'suspended') this.context.resume();
    } else if (this.quietSince === null) {
      this.quietSince = now;
    } else if (now - this.quietSince > 2000) {
      if (this.context.state === 'running') this.context.suspend();
      return;
    }
    this.post(view.slice(), first);
  },
  // From a register write to the ear: the queue's aim, the burst of up to a retrace's
  // samples it receives at once, one render quantum, the output's own latency.
  LatencyMs() {
    if (!this.context) return null;
    return kTargetMs + 1000 / 70.086 + 128 / this.context.sampleRate * 1000 +
           ((this.context.baseLatency || 0) + (this.context.outputLatency || 0)) * 1000;
  },
};
page.sound = Sound;

// ---- Packs ----------------------------------------------------------------------------

let nextPack = null;  // bytes of a pack to run once the current run has ended

function RunPack(bytes) {
  nextPack = bytes;
  if (page.running) {
    stopAsked = true;
    Wake();
  } else {
    RunNext();
  }
}

async function RunNext() {
  let dir = '/demo';
  if (nextPack) {
    try { Module.FS.mkdir('/pack'); } catch (e) { /* there already */ }
    Module.FS.writeFile('/pack/ansi.dat', nextPack);
    nextPack = null;
    dir = '/pack';
  }
  stopAsked = false;
  document.body.classList.add('asking');  // the music question comes first
  page.running = true;
  page.exitCode = null;
  status.textContent = '';
  const code = await Module.ccall('web_run', 'number', ['string'], [dir], { async: true });
  page.running = false;
  held.clear();
  Sound.Stop();
  if (nextPack) {
    RunNext();
    return;
  }
  page.exitCode = code;
  document.body.classList.remove('asking');
  const tail = page.consoleTail.trim();
  status.textContent = (tail ? tail + '\n' : '') +
    'The program ended (exit code ' + code + '). Reload the page or open a pack to run it again.';
}

async function LoadPackUrl(url) {
  const target = new URL(url, location.href);
  if (target.origin !== location.origin) {
    throw new Error('?pack= takes a pack of this site, not ' + target.origin);
  }
  const response = await fetch(target, { credentials: 'same-origin' });
  if (!response.ok) throw new Error(target.pathname + ': ' + response.status + ' ' + response.statusText);
  return new Uint8Array(await response.arrayBuffer());
}

async function ReadFile(file) {
  RunPack(new Uint8Array(await file.arrayBuffer()));
}

const fileInput = document.getElementById('file');
document.getElementById('open').addEventListener('click', () => fileInput.click());
fileInput.addEventListener('change', () => {
  if (fileInput.files.length > 0) ReadFile(fileInput.files[0]);
  fileInput.value = '';
});
const fullButton = document.getElementById('full');
fullButton.addEventListener('click', ToggleFullScreen);
document.addEventListener('fullscreenchange', () => {
  fullButton.textContent = document.fullscreenElement ? 'Exit full screen' : 'Full screen';
});
// The rate choosers. A value of the query that the list lacks is added to it.
const choosers = ['baud', 'autoscroll'].map((name) => {
  const select = document.getElementById(name);
  const wanted = params.get(name);
  if (wanted && /^\d+$/.test(wanted)) {
    if (![...select.options].some((o) => o.value === wanted)) select.add(new Option(wanted));
    select.value = wanted;
  }
  select.addEventListener('change', () => {
    SetMotion();
    select.blur();  // the keys go to the program again
  });
  return select;
});
// The program's modem speed, which its B key steps, on the chooser.
function ShowModemRate() {
  const select = choosers[0];
  const rate = String(Module._web_modem_rate());
  if (select.value === rate || document.activeElement === select) return;
  if (![...select.options].some((o) => o.value === rate)) select.add(new Option(rate));
  select.value = rate;
}
function SetMotion() {
  Module._web_set_motion(Number(choosers[0].value), Number(choosers[1].value));
}
window.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
window.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
window.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  const file = event.dataTransfer.files[0];
  if (file) ReadFile(file);
});
const bar = document.getElementById('bar');
let barTimer = null;
window.addEventListener('mousemove', () => {
  bar.classList.add('shown');
  clearTimeout(barTimer);
  barTimer = setTimeout(() => bar.classList.remove('shown'), 2000);
});

// ---- Touch ----------------------------------------------------------------------------

// Soft keys (the music question's answers, and on touch devices the arrows, pages, Enter
// and Esc) are held while pressed, as keys are. On touch devices the picture takes taps
// (Enter) and swipes (a row's height of the finger's travel: Up or Down, Left or Right),
// and the soft keys, the hint and the bar get a strip of their own beside the picture.
function SoftKey(code, down) {
  const usage = kUsages[code];
  if (down) {
    held.add(usage);
    Key(usage, true);
  } else if (held.delete(usage)) {
    Key(usage, false);
  }
}

function TapKey(code) {
  SoftKey(code, true);
  setTimeout(() => SoftKey(code, false), 60);
}

for (const button of document.querySelectorAll('[data-key]')) {
  const code = button.dataset.key;
  button.addEventListener('pointerdown', (event) => {
    event.preventDefault();
    button.setPointerCapture(event.pointerId);
    SoftKey(code, true);
  });
  button.addEventListener('pointerup', () => SoftKey(code, false));
  button.addEventListener('pointercancel', () => SoftKey(code, false));
  button.addEventListener('contextmenu', (event) => event.preventDefault());
}

function UseTouch() {
  if (document.body.classList.contains('touch')) return;
  document.body.classList.add('touch');
  const controls = document.getElementById('controls');
  controls.prepend(document.getElementById('hint'));
  controls.append(document.getElementById('bar'));
}
if (navigator.maxTouchPoints > 0 || 'ontouchstart' in window) UseTouch();

let swipe = null;  // the finger on the picture: where it started and the travel not yet sent
screenArea.addEventListener('pointerdown', (event) => {
  if (event.pointerType === 'mouse') return;
  UseTouch();
  swipe = { id: event.pointerId, x: event.clientX, y: event.clientY, moved: false,
            startMs: performance.now() };
  screenArea.setPointerCapture(event.pointerId);
});
screenArea.addEventListener('pointermove', (event) => {
  if (!swipe || event.pointerId !== swipe.id) return;
  const step = canvas.getBoundingClientRect().height / 25;  // a row of text
  for (const [axis, back, forth] of [['y', 'ArrowDown', 'ArrowUp'], ['x', 'ArrowRight', 'ArrowLeft']]) {
    const now = axis === 'y' ? event.clientY : event.clientX;
    while (Math.abs(now - swipe[axis]) >= step) {
      const sign = Math.sign(now - swipe[axis]);
      TapKey(sign < 0 ? back : forth);  // the finger up: the picture follows it, down
      swipe[axis] += sign * step;
      swipe.moved = true;
    }
  }
});
screenArea.addEventListener('pointerup', (event) => {
  if (!swipe || event.pointerId !== swipe.id) return;
  if (!swipe.moved && performance.now() - swipe.startMs < 600) TapKey('Enter');
  swipe = null;
});
screenArea.addEventListener('pointercancel', () => { swipe = null; });

// ---- The module -----------------------------------------------------------------------

const decoder = new TextDecoder();
var Module = {
  veltrixPage: {
    showFrame(rgba, width, height, first, end) {
      if (source.width !== width || source.height !== height) {
        source.width = width;
        source.height = height;
        layout = null;
        first = 0;
        end = height;
      }
      const band = new ImageData(new Uint8ClampedArray(rgba.subarray(first * width * 4, end * width * 4)),
                                 width, end - first);
      sourceContext.putImageData(band, 0, first);
      if (dirtyEnd <= dirtyFirst) {
        dirtyFirst = first;
        dirtyEnd = end;
      } else {
        dirtyFirst = Math.min(dirtyFirst, first);
        dirtyEnd = Math.max(dirtyEnd, end);
      }
      RequestDraw();
    },
    wait(ms) {
      return new Promise((resolve) => {
        waiter = resolve;
        waitMs = Math.ceil(ms);
        ++waitNumber;
        if (waitMs >= 4) {
          waitTimer = setTimeout(Wake, waitMs);
        } else {
          waitStart.port2.postMessage(waitNumber);
        }
      });
    },
    stopAsked() { return stopAsked; },
    consoleText(bytes, tail) {
      if (tail) {
        page.consoleTail = decoder.decode(bytes);
      } else {
        page.console += decoder.decode(bytes);
      }
    },
    samples(view, first) { Sound.Feed(view, first); },
  },
  printErr(text) { console.error(text); },
  async onRuntimeInitialized() {
    SetMotion();
    const url = params.get('pack');
    if (url) {
      try {
        nextPack = await LoadPackUrl(url);
      } catch (e) {
        Fail(e.message);
        return;
      }
    }
    RunNext();
  },
};
