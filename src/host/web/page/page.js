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
    if (page.error) {  // a message read: the key goes on to the program
      page.error = null;
      status.textContent = '';
    }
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

// What a visitor opens (a pack of any name, a picture, several files, a folder, a zip, or
// ?pack=) is written to the page's file system and opened there by the viewer's own code
// (web_open: main/open_pack, which makes a release into a pack in memory); a zip is
// unpacked here first, into a folder. What cannot be shown is said on the page, and the
// program runs on.
let nextRun = null;  // once the current run has ended: 'demo', or 'opened' (web_open's)
let dropNumber = 0;

function RunOpened(what) {
  nextRun = what;
  if (page.running) {
    stopAsked = true;
    Wake();
  } else {
    RunNext();
  }
}

async function RunNext() {
  const opened = nextRun === 'opened';
  nextRun = null;
  stopAsked = false;
  document.body.classList.add('asking');  // the music question comes first
  page.running = true;
  page.exitCode = null;
  if (!page.error) status.textContent = '';
  // Called directly: the run's promise is the only one asyncify may hold.
  const code = await Module.ccall('web_run', 'number', ['string'], [opened ? '/drop' : '/demo'],
                                  { async: true });
  page.running = false;
  held.clear();
  Sound.Stop();
  if (nextRun) {
    RunNext();
    return;
  }
  page.exitCode = code;
  document.body.classList.remove('asking');
  const tail = page.consoleTail.trim();
  status.textContent = (tail ? tail + '\n' : '') +
    'The program ended (exit code ' + code + '). Reload the page or open a pack to run it again.';
}

// A message on the page (what could not be opened, what was left out), until the next key;
// with a way back to the demo pack when `demo` is set.
function Say(message, demo) {
  page.error = message;
  status.textContent = message;
  if (demo) {
    const link = document.createElement('a');
    link.href = location.pathname;
    link.textContent = 'Show the demo pack';
    link.style.color = '#8cf';
    status.append('\n', link);
  }
}

function MakeFolders(path) {
  let at = '';
  for (const part of path.split('/').filter(Boolean)) {
    at += '/' + part;
    try { Module.FS.mkdir(at); } catch (e) { /* there already */ }
  }
}

// The parts of a name in a zip or a dropped folder, split at '/' and '\'; null for a name
// that would lead outside it (absolute, a drive, "..").
function NameParts(name) {
  if (/^[/\\]/.test(name) || /^[A-Za-z]:/.test(name)) return null;
  const parts = [];
  for (const part of name.split(/[/\\]/)) {
    if (part === '..') return null;
    if (part && part !== '.') parts.push(part);
  }
  return parts;
}

// Writes `files` ([{ parts, bytes }]) into a new folder of the page's file system and opens
// `name` there (one of them, or the folder they are in) as the viewer opens it.
function OpenTree(files, name) {
  const root = '/drop/' + ++dropNumber;
  for (const { parts, bytes } of files) {
    MakeFolders(root + '/' + parts.slice(0, -1).join('/'));
    Module.FS.writeFile(root + '/' + parts.join('/'), bytes);
  }
  if (files.length === 0) MakeFolders(root + '/' + name);  // an empty folder
  // By its whole path (a release's files are read while it runs, whatever the page opens
  // next); the messages name what the visitor gave, not where it was put.
  const path = root + '/' + name;
  const length = Module.lengthBytesUTF8(path) + 1;
  const pointer = Module._malloc(length);
  Module.stringToUTF8(path, pointer, length);
  const answer = Module.UTF8ToString(Module._web_open(pointer)).replaceAll(root + '/', '');
  Module._free(pointer);
  if (answer.startsWith('error:')) {
    Say(answer.slice('error:'.length));
    return false;
  }
  page.error = null;
  const said = answer.slice('ok:'.length).trim();
  status.textContent = said;
  RunOpened('opened');
  return true;
}

// The PC character set's upper half, for zip names without the UTF-8 flag.
const kCp437High = 'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' +
                   '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';

function Cp437(bytes) {
  let text = '';
  for (const b of bytes) text += b < 0x80 ? String.fromCharCode(b) : kCp437High[b - 0x80];
  return text;
}

async function Inflate(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// The files of a zip (stored or deflated), by its central directory: [{ parts, bytes }],
// folders of resource forks (__MACOSX) and names leading outside it left out, with one
// folder alone at its top taken as the top; throws an Error saying what is wrong.
async function Unzip(bytes, name) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let end = -1;
  for (let i = bytes.length - 22; i >= Math.max(0, bytes.length - 22 - 65535); --i) {
    if (view.getUint32(i, true) === 0x06054b50) {
      end = i;
      break;
    }
  }
  if (end < 0) throw new Error(`${name}: damaged: no end of the zip's directory`);
  const count = view.getUint16(end + 10, true);
  let at = view.getUint32(end + 16, true);
  if (count === 0xFFFF || at === 0xFFFFFFFF) throw new Error(`${name}: a zip of more than 4 GiB or 65535 files`);
  const files = [];
  const decoder = new TextDecoder();
  for (let n = 0; n < count; ++n) {
    if (at + 46 > bytes.length || view.getUint32(at, true) !== 0x02014b50) {
      throw new Error(`${name}: damaged: its directory is cut short`);
    }
    const flags = view.getUint16(at + 8, true), method = view.getUint16(at + 10, true);
    const packed = view.getUint32(at + 20, true), size = view.getUint32(at + 24, true);
    const nameLength = view.getUint16(at + 28, true);
    const skip = nameLength + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
    const local = view.getUint32(at + 42, true);
    const raw = bytes.subarray(at + 46, at + 46 + nameLength);
    const entry = flags & 0x800 ? decoder.decode(raw) : Cp437(raw);
    at += 46 + skip;
    const parts = NameParts(entry);
    if (!parts || parts.length === 0 || parts[0] === '__MACOSX' || /[/\\]$/.test(entry)) continue;
    if (flags & 1) throw new Error(`${entry} is encrypted; open a release without a password`);
    if (local + 30 > bytes.length || view.getUint32(local, true) !== 0x04034b50) {
      throw new Error(`${name}:${entry}: damaged: no local header`);
    }
    const start = local + 30 + view.getUint16(local + 26, true) + view.getUint16(local + 28, true);
    const data = bytes.subarray(start, start + packed);
    let file;
    if (method === 0) {
      file = data.slice();
    } else if (method === 8) {
      try {
        file = await Inflate(data);
      } catch (e) {
        throw new Error(`${name}:${entry}: damaged: ${e.message}`);
      }
    } else {
      throw new Error(`${name}:${entry}: packed by a method the page does not unpack (${method}); ` +
                      'stored and deflated files only');
    }
    if (file.length !== size) throw new Error(`${name}:${entry}: damaged: ${file.length} bytes, not ${size}`);
    files.push({ parts, bytes: file });
  }
  const tops = new Set(files.map((f) => f.parts[0]));
  if (tops.size === 1 && files.every((f) => f.parts.length > 1)) {
    return { files, top: files[0].parts[0] };
  }
  return { files: files.map((f) => ({ parts: [name, ...f.parts], bytes: f.bytes })), top: name };
}

// The kind of an archive the page does not unpack (the viewer does), by its signature; null
// for none of them.
function OtherArchive(bytes) {
  const starts = (at, ...values) => values.every((v, i) => bytes[at + i] === v);
  const text = (at, word) => starts(at, ...[...word].map((c) => c.charCodeAt(0)));
  if (starts(0, 0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C)) return '7z';
  if (text(0, 'Rar!')) return 'rar';
  if (text(2, '-lh') || text(2, '-lz')) return 'lha';
  if (text(0, 'MSCF')) return 'cab';
  if (text(257, 'ustar')) return 'tar';
  if (starts(0, 0x1F, 0x8B)) return 'gzip';
  if (text(0, 'BZh')) return 'bzip2';
  if (starts(0, 0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00)) return 'xz';
  return null;
}

function IsZip(bytes) {
  return bytes.length >= 4 && bytes[0] === 0x50 && bytes[1] === 0x4B &&
         ((bytes[2] === 3 && bytes[3] === 4) || (bytes[2] === 5 && bytes[3] === 6));
}

// Opens what the visitor gave: [{ parts, file }] (File objects, or bytes for ?pack=), each
// with its name's parts (a folder's files start with its name). One file: that file, or
// the folder a zip unpacks to; more: the folder they are in.
async function OpenGiven(given) {
  try {
    const files = [];
    for (const { parts, file } of given) {
      files.push({ parts, bytes: file instanceof Uint8Array ? file : new Uint8Array(await file.arrayBuffer()) });
    }
    if (files.length === 0) {
      Say('Nothing to open there.');
      return false;
    }
    if (files.length === 1 && files[0].parts.length === 1 && IsZip(files[0].bytes)) {
      const { files: unpacked, top } = await Unzip(files[0].bytes, files[0].parts[0]);
      return OpenTree(unpacked, top);
    }
    if (files.length === 1 && files[0].parts.length === 1) {
      const kind = OtherArchive(files[0].bytes);
      if (kind) {
        Say(`${files[0].parts[0]}: a ${kind} archive, which the page does not unpack; ` +
            'open a zip of it here, or this archive in the viewer');
        return false;
      }
      return OpenTree(files, files[0].parts[0]);
    }
    const tops = new Set(files.map((f) => f.parts[0]));
    if (tops.size === 1 && files.every((f) => f.parts.length > 1)) return OpenTree(files, files[0].parts[0]);
    return OpenTree(files.map((f) => ({ parts: ['dropped files', ...f.parts], bytes: f.bytes })), 'dropped files');
  } catch (e) {
    Say(e.message);
    return false;
  }
}

async function FetchPack(url) {
  const target = new URL(url, location.href);
  if (target.origin !== location.origin) {
    throw new Error('?pack= takes a pack of this site, not ' + target.origin);
  }
  const response = await fetch(target, { credentials: 'same-origin' });
  if (!response.ok) throw new Error(target.pathname + ': ' + response.status + ' ' + response.statusText);
  const name = decodeURIComponent(target.pathname.split('/').pop()) || 'pack';
  return [{ parts: [name], file: new Uint8Array(await response.arrayBuffer()) }];
}

// The files of a dropped folder, as [{ parts, file }] under its name.
async function FolderFiles(entry, parts, out) {
  if (entry.isFile) {
    out.push({ parts: [...parts, entry.name], file: await new Promise((ok, fail) => entry.file(ok, fail)) });
    return;
  }
  if (!entry.isDirectory || entry.name.startsWith('.')) return;
  const reader = entry.createReader();
  for (;;) {
    const batch = await new Promise((ok, fail) => reader.readEntries(ok, fail));
    if (batch.length === 0) break;
    for (const child of batch) await FolderFiles(child, [...parts, entry.name], out);
  }
}

const fileInput = document.getElementById('file');
const folderInput = document.getElementById('folder');
document.getElementById('open').addEventListener('click', () => fileInput.click());
document.getElementById('open-folder').addEventListener('click', () => folderInput.click());
for (const input of [fileInput, folderInput]) {
  input.addEventListener('change', () => {
    const given = [...input.files].map((file) => ({
      parts: NameParts(file.webkitRelativePath || file.name) || [file.name], file }));
    input.value = '';
    OpenGiven(given);
  });
}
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
window.addEventListener('drop', async (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  // The items' entries are taken now: the drop's data is gone once the handler returns.
  const items = [...event.dataTransfer.items].filter((item) => item.kind === 'file');
  const entries = items.map((item) => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null));
  const files = [...event.dataTransfer.files];
  const given = [];
  try {
    for (let i = 0; i < entries.length; ++i) {
      if (entries[i] && entries[i].isDirectory) {
        await FolderFiles(entries[i], [], given);
      } else if (files[i]) {
        given.push({ parts: [files[i].name], file: files[i] });
      }
    }
    if (entries.length === 0) for (const file of files) given.push({ parts: [file.name], file });
  } catch (e) {
    Say('The dropped folder could not be read: ' + e.message);
    return;
  }
  OpenGiven(given);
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
// A press of a key that is still held (a swipe's second row while the first row's hold runs
// on) is sent as a release and a new press, which the program counts, not as the make code
// again, which it takes for the keyboard's repeat. Returns the press, which alone releases
// the key: the release of an earlier press of it does not cut this one short.
const softPresses = new Map();  // usage -> the press now holding it
function SoftKey(code, down, press) {
  const usage = kUsages[code];
  if (down) {
    if (held.has(usage)) Key(usage, false);
    held.add(usage);
    Key(usage, true);
    const token = {};
    softPresses.set(usage, token);
    return token;
  }
  if (softPresses.get(usage) !== press) return undefined;
  softPresses.delete(usage);
  if (held.delete(usage)) Key(usage, false);
  return undefined;
}

// A soft key is held for kSoftPressMs at least: a tap's touch may end within a millisecond
// or two, before the program has looked at the keyboard (as a finger on a key never does).
const kSoftPressMs = 80;

function TapKey(code) {
  const press = SoftKey(code, true);
  setTimeout(() => SoftKey(code, false, press), kSoftPressMs);
}

for (const button of document.querySelectorAll('[data-key]')) {
  const code = button.dataset.key;
  let downMs = 0;
  let press;
  button.addEventListener('pointerdown', (event) => {
    event.preventDefault();
    button.setPointerCapture(event.pointerId);
    downMs = performance.now();
    press = SoftKey(code, true);
  });
  const release = () => {
    const ending = press;
    setTimeout(() => SoftKey(code, false, ending), Math.max(0, downMs + kSoftPressMs - performance.now()));
  };
  button.addEventListener('pointerup', release);
  button.addEventListener('pointercancel', release);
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
    if (!url) {
      RunNext();
      return;
    }
    try {
      if (await OpenGiven(await FetchPack(url))) return;
    } catch (e) {
      page.error = e.message;
    }
    Say(page.error, true);  // nothing runs: the way back to the demo pack
  },
};
