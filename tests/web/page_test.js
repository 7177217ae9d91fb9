'use strict';
// The web page in headless Chromium (Debian's /usr/bin/chromium, driven by puppeteer-core),
// served from 127.0.0.1: it loads, asks the music question, reaches the menu, and shows the
// same pixels as the headless front-end's shots of the same screens, at 1:1; keys move the
// bar and open a picture; a window twice the size shows each pixel as 2 x 2, the 4:3 frame is
// laid out as the window's; Alt+Enter and a button toggle full screen, Alt+Enter is kept
// from the program, blur releases held keys; the intro song's first note sounds at its
// pitches; every still screen without music (the question's, a menu, a picture, the end)
// idles on at most 2% of a core and draws nothing, or the cursor's row as it blinks; a pack
// picked with the file picker, one dropped on the page and one named by ?pack= run as the
// headless front-end runs them; a dropped picture, two files, a zip of a folder and a zip
// of a file open as the headless viewer opens the same, and so does one picture of each of
// the scene's kinds in a zip; a file of no kind and an encrypted zip are refused in words on
// the page while the program runs on; a dropped picture in the VGA's 50-row font shows its
// 50 rows and the menu after it as the headless viewer does; a ?pack= the site lacks
// offers the demo pack; a pack of another site is refused; leaving the pack ends
// the run with the headless run's last console line and its last screen, the sound's
// output closed; ?baud= and the modem speed chooser make a picture
// arrive and show it whole; a viewer key steps once a press and runs on held; before the
// first key the page says how sound starts and offers the music answers; the full-screen
// button says how to leave; a phone goes from the question to a picture and back to the
// end with taps, swipes and soft keys beside the picture, upright and on its side; nothing
// is logged as an error.
//
//   node page_test.js PAGE_DIR RELEASE_DIR SOURCE_DIR
// PAGE_DIR: build/web/page; RELEASE_DIR: a host build (its viewer makes the headless shots,
// its tool the second pack; its ansi.dat is the demo pack the page has built in).
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const [pageDir, releaseDir, sourceDir] = process.argv.slice(2).map((p) => path.resolve(p));
if (!pageDir || !releaseDir || !sourceDir) {
  console.error('usage: node page_test.js PAGE_DIR RELEASE_DIR SOURCE_DIR');
  process.exit(2);
}
const veltrix = path.join(releaseDir, 'veltrix');
const pack = path.join(releaseDir, 'ansi.dat');
const tool = path.join(releaseDir, 'tools', 'veltrix-tool', 'veltrix-tool');
const kChromium = process.env.CHROMIUM || '/usr/bin/chromium';
// A still screen is measured once it has been still for this long (the page's still waits
// begin after 2 s; what the browser does after a change, such as closing a sound output,
// has settled), over kStillMs.
const kSettleMs = 4000;
const kStillMs = 6000;

// The headless front-end's shots of the screens the page must show, in virtual time.
function HeadlessShots(dir) {
  const script = ['100 tap y', '4200 shot menu.png', '+0 tap Down', '+500 shot down.png',
                  '+0 tap Enter', '+3000 shot picture.png', '+0 tap Esc', '+1000 tap Esc',
                  '+3000 tap Esc', ''].join('\n');
  execFileSync(veltrix, ['--display=headless', '--keys=-', '--trace-opl=opl.txt', pack],
               { cwd: dir, input: script, stdio: ['pipe', 'ignore', 'inherit'] });
  for (const name of ['menu.png', 'down.png', 'picture.png']) {
    assert.ok(fs.existsSync(path.join(dir, name)), `the headless run wrote no ${name}`);
  }
}

// A second pack, of one text and the demo pack's title, panel and song, made by the tool,
// and the headless front-end's shot of its menu.
function OtherPack(dir) {
  const folder = path.join(dir, 'other');
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(folder, 'HELLO.TXT'), 'Hello from a second pack.\r\n');
  for (const file of [path.join(sourceDir, 'demo', 'pack', 'VELTRIX.ANS'),
                      path.join(sourceDir, 'demo', 'pack', 'KVO!PANEL.ANS'),
                      path.join(releaseDir, 'demo', 'ZOVUZO.AMD')]) {
    fs.copyFileSync(file, path.join(folder, path.basename(file)));
  }
  execFileSync(tool, ['build', folder, '-o', path.join(dir, 'other.dat')], { stdio: 'ignore' });
  const script = ['100 tap y', '6000 shot other.png', '+0 tap Enter', '+3000 shot other-text.png',
                  '+0 tap Esc', '+1000 tap Esc', '+3000 tap Esc', '+3000 tap Esc',
                  '+6000 shot end.png', ''].join('\n');
  const out = execFileSync(veltrix, ['--display=headless', '--keys=-', 'other.dat'],
                           { cwd: dir, input: script, stdio: ['pipe', 'pipe', 'inherit'] });
  for (const name of ['other.png', 'other-text.png', 'end.png']) {
    assert.ok(fs.existsSync(path.join(dir, name)), `the headless run wrote no ${name}`);
  }
  const lines = out.toString().split('\n').filter((line) => line.trim() !== '');
  return { file: path.join(dir, 'other.dat'), lastLine: lines[lines.length - 1] };
}

// The CRC-32 of zips (reflected, polynomial 0xEDB88320).
function Crc32(bytes) {
  let crc = 0xFFFFFFFF;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >>> 1) ^ 0xEDB88320 : crc >>> 1;
  }
  return (crc ^ 0xFFFFFFFF) >>> 0;
}

// A zip of `files` ([name, bytes]): stored, or deflated (`deflate`), or marked encrypted.
function Zip(files, { deflate = true, encrypted = false } = {}) {
  const zlib = require('node:zlib');
  const locals = [], centrals = [];
  let offset = 0;
  for (const [name, bytes] of files) {
    const data = deflate ? zlib.deflateRawSync(bytes) : bytes;
    const nameBytes = Buffer.from(name, 'utf8');
    const header = (central) => {
      const b = Buffer.alloc(central ? 46 : 30);
      b.writeUInt32LE(central ? 0x02014b50 : 0x04034b50, 0);
      let at = central ? 6 : 4;
      if (central) b.writeUInt16LE(20, 4);
      b.writeUInt16LE(20, at);
      b.writeUInt16LE((encrypted ? 1 : 0) | 0x800, at + 2);
      b.writeUInt16LE(deflate ? 8 : 0, at + 4);
      b.writeUInt32LE(Crc32(bytes), at + 10);
      b.writeUInt32LE(data.length, at + 14);
      b.writeUInt32LE(bytes.length, at + 18);
      b.writeUInt16LE(nameBytes.length, at + 22);
      if (central) b.writeUInt32LE(offset, 42);
      return Buffer.concat([b, nameBytes]);
    };
    centrals.push(header(true));
    const local = Buffer.concat([header(false), data]);
    locals.push(local);
    offset += local.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(files.length, 8);
  end.writeUInt16LE(files.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

// What a visitor may drop on the page, in `dir`, each with the headless viewer's shot of
// its menu when it is given the same (a picture, a folder of the files dropped together, a
// zip of a folder), and what it cannot open with the words it says so in.
function Releases(dir) {
  const picture = Buffer.from('\x1b[1;33mA picture dropped alone\x1b[0m\r\n', 'latin1');
  const text = Buffer.from('A text dropped beside it.\r\n');
  fs.writeFileSync(path.join(dir, 'HELLO.ANS'), picture);
  fs.writeFileSync(path.join(dir, 'NOTE.TXT'), text);
  fs.mkdirSync(path.join(dir, 'dropped files'));
  fs.writeFileSync(path.join(dir, 'dropped files', 'HELLO.ANS'), picture);
  fs.writeFileSync(path.join(dir, 'dropped files', 'NOTE.TXT'), text);
  fs.writeFileSync(path.join(dir, 'art.zip'), Zip([['art/HELLO.ANS', picture], ['art/sub/NOTE.TXT', text]]));
  fs.writeFileSync(path.join(dir, 'stored.zip'), Zip([['HELLO.ANS', picture]], { deflate: false }));
  fs.writeFileSync(path.join(dir, 'locked.zip'), Zip([['HELLO.ANS', picture]], { encrypted: true }));
  fs.writeFileSync(path.join(dir, 'NOTES.XYZ'), 'not a picture, a pack or a zip');
  fs.writeFileSync(path.join(dir, 'art.7z'), Buffer.from([0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0, 4]));
  const opened = [
    ['a picture', ['HELLO.ANS'], 'HELLO.ANS'],
    ['two files', ['HELLO.ANS', 'NOTE.TXT'], 'dropped files'],
    ['a folder, picked', ['dropped files'], 'dropped files'],
    ['a zip of a folder', ['art.zip'], 'art.zip'],
    ['a zip of a file, stored', ['stored.zip'], 'stored.zip'],
  ];
  for (const [what, , given] of opened) {
    // The menu, and the first entry opened. Stopped after the shots (its exit code says so).
    const shot = path.join(dir, given.replace(/\W/g, '_'));
    const script = ['100 tap n', `6000 shot ${shot}.png`, '+0 tap Enter', `+3000 shot ${shot}-open.png`, ''];
    spawnSync(veltrix, ['--display=headless', '--keys=-', '--until=9500', given],
              { cwd: dir, input: script.join('\n'), stdio: ['pipe', 'ignore', 'ignore'] });
    assert.ok(fs.existsSync(shot + '-open.png'), `the headless run of ${what} wrote no shot`);
  }
  const refused = [
    ['a file of no kind', ['NOTES.XYZ'], /^NOTES\.XYZ: not an art pack \(.*\), a folder or an archive$/],
    ['an encrypted zip', ['locked.zip'], /^HELLO\.ANS is encrypted; open a release without a password$/],
    ['another archive', ['art.7z'], /^art\.7z: a 7z archive, which the page does not unpack; open a zip of it here, or this archive in the viewer$/],
  ];
  // A picture in the VGA's 50-row font, opened and left.
  const fifty = 'TALL50.BIN';
  fs.copyFileSync(path.join(sourceDir, 'tests', 'data', 'scene', fifty), path.join(dir, fifty));
  const shot = path.join(dir, 'TALL50_BIN');
  const script = ['100 tap n', `6000 shot ${shot}.png`, '+0 tap Enter', `+3000 shot ${shot}-open.png`,
                  '+0 tap Esc', `+2000 shot ${shot}-back.png`, ''];
  spawnSync(veltrix, ['--display=headless', '--keys=-', '--until=11500', fifty],
            { cwd: dir, input: script.join('\n'), stdio: ['pipe', 'ignore', 'ignore'] });
  assert.ok(fs.existsSync(shot + '-back.png'), 'the headless run of the 50-row picture wrote no shot');
  return { opened, refused, fifty };
}

// The fixtures of every kind of the scene's pictures (tests/data/scene) in a zip, and the
// headless viewer's shots of its menu and then, for each picture in turn, of it opened, of
// the menu after Esc and of the bar one further down.
const kSceneFiles = ['ARTWORX.ADF', 'AVATAR.AVT', 'FONT512.XB', 'ICEDRAW.IDF', 'PCBOARD.PCB',
                     'TRUECOL.ANS', 'TUNDRA.TND', 'VGA50.BIN', 'WIDE.BIN'];
function SceneRelease(dir) {
  const scene = path.join(sourceDir, 'tests', 'data', 'scene');
  fs.writeFileSync(path.join(dir, 'scene.zip'),
                   Zip(kSceneFiles.map((f) => ['scene/' + f, fs.readFileSync(path.join(scene, f))])));
  const script = ['100 tap n', '6000 shot scene-menu.png'];
  kSceneFiles.forEach((f, i) => script.push('+0 tap Enter', `+3000 shot scene-open${i}.png`, '+0 tap Esc',
                                             `+1500 shot scene-back${i}.png`, '+0 tap Down',
                                             `+500 shot scene-next${i}.png`));
  spawnSync(veltrix, ['--display=headless', '--keys=-', `--until=${8000 + 5000 * kSceneFiles.length}`,
                      'scene.zip'], { cwd: dir, input: script.join('\n') + '\n', stdio: ['pipe', 'ignore', 'ignore'] });
  const last = `scene-next${kSceneFiles.length - 1}.png`;
  assert.ok(fs.existsSync(path.join(dir, last)), `the headless run of the scene's pictures wrote no ${last}`);
}

// Drops files of /shots/ on the page, as a visitor drops them from a file manager.
async function Drop(page, names) {
  await page.evaluate(async (names) => {
    const transfer = new DataTransfer();
    for (const name of names) transfer.items.add(new File([await (await fetch('/shots/' + name)).arrayBuffer()], name));
    window.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, cancelable: true }));
  }, names);
}

// A pack of one long picture whose every line shows its number in binary in its first 8
// cells (light grey for a 1, black for a 0, the lowest bit first), for the viewer's keys.
function StepsPack(dir) {
  const folder = path.join(dir, 'steps');
  fs.mkdirSync(folder);
  let picture = '';
  for (let n = 1; n <= 200; ++n) {
    for (let bit = 0; bit < 8; ++bit) picture += (n >> bit) & 1 ? '\x1b[47m ' : '\x1b[40m ';
    picture += `\x1b[0m Line ${n}\r\n`;
  }
  fs.writeFileSync(path.join(folder, 'STEPS.ANS'), picture, 'latin1');
  fs.writeFileSync(path.join(folder, 'MAIN.AL'), 'Steps"STEPS.ANS\r\n');
  const files = [path.join(folder, 'MAIN.AL'), path.join(folder, 'STEPS.ANS'),
                 path.join(sourceDir, 'demo', 'pack', 'VELTRIX.ANS'),
                 path.join(sourceDir, 'demo', 'pack', 'KVO!PANEL.ANS'),
                 path.join(releaseDir, 'demo', 'ZOVUZO.AMD')];
  execFileSync(tool, ['pack', path.join(dir, 'steps.dat'), ...files], { stdio: 'ignore' });
}

// The line of the steps picture on the canvas's first text row, from its bit cells; -1 when
// the row shows none.
async function TopLine(page) {
  return page.evaluate(() => {
    const frame = document.getElementById('frame');
    const scale = frame.width / 720;
    const c = document.createElement('canvas').getContext('2d');
    c.canvas.width = frame.width;
    c.canvas.height = frame.height;
    c.drawImage(frame, 0, 0);
    let line = 0;
    for (let bit = 0; bit < 8; ++bit) {
      const [r, g, b] = c.getImageData(Math.floor((bit * 9 + 4) * scale), Math.floor(8 * scale), 1, 1).data;
      if (r === 0xAA && g === 0xAA && b === 0xAA) line |= 1 << bit;
      else if (r || g || b) return -1;
    }
    return line > 0 ? line : -1;
  });
}

// The line on top once the view has stood still for 400 ms.
async function SettledLine(page) {
  return WaitFor('the view to stand still', async () => {
    const before = await TopLine(page);
    await new Promise((r) => setTimeout(r, 400));
    const line = await TopLine(page);
    return line > 0 && line === before ? line : 0;
  }, 10000);
}

// A viewer key steps once a press however short it is (30, 80 or 150 ms); held for a second
// it runs on after the repeat delay, no faster than a step a pass of the loop (8 ms).
async function ViewerKeys(page, base) {
  await page.goto(base + '?aspect=0&pack=shots/steps.dat');
  await WaitFor('the steps pack\'s music question', () => page.evaluate(() => /\[T,Y\|N\]/.test(window.veltrix.console)), 20000);
  await page.keyboard.press('KeyN', { delay: 80 });
  // Enter opens the picture once the intro has handed over the keys.
  await WaitFor('the picture', async () => {
    await page.keyboard.press('Enter', { delay: 80 });
    return WaitFor('its first line', async () => (await TopLine(page)) === 1, 2000).catch(() => false);
  }, 60000);
  const hold = async (key, ms) => {
    await page.keyboard.down(key);
    await new Promise((r) => setTimeout(r, ms));
    await page.keyboard.up(key);
  };
  const start = Date.now();
  await hold('ArrowDown', 1000);
  const heldMs = Date.now() - start;
  const rows = (await SettledLine(page)) - 1;
  console.log(`viewer: Down held 1 s (${heldMs} ms): ${rows} rows`);
  assert.ok(rows >= 10, `Down held 1 s moved ${rows} rows: it did not run on`);
  assert.ok(rows <= 1 + heldMs / 8, `Down held ${heldMs} ms moved ${rows} rows: faster than the loop`);
  await hold('PageDown', 1000);
  assert.equal(await SettledLine(page), 176, 'PgDn held runs on to the bottom');
  await hold('Home', 80);
  assert.equal(await SettledLine(page), 1);
  let expected = 1;
  for (const [key, step] of [['ArrowDown', 1], ['PageDown', 25]]) {
    for (const ms of [30, 80, 150]) {
      await hold(key, ms);
      expected += step;
      assert.equal(await SettledLine(page), expected, `${key} held ${ms} ms: one step`);
    }
  }
}

// The pitches of the intro song's first note (a chord: every key-on within 20 ms of the
// first), from the register writes of the headless run: F-number * rate / 2^(20 - block).
function FirstNote(dir) {
  const rateHz = 3579545 / 72;
  let samples = 0, first = null;
  const low = new Array(9).fill(0), pitches = [];
  for (const line of fs.readFileSync(path.join(dir, 'opl.txt'), 'utf8').split('\n')) {
    const f = line.split(' ');
    if (f[0] === 's') samples += Number(f[1]);
    if (f[0] !== 'w') continue;
    const reg = parseInt(f[1], 16), value = parseInt(f[2], 16);
    if (reg >= 0xA0 && reg <= 0xA8) low[reg - 0xA0] = value;
    if (reg < 0xB0 || reg > 0xB8 || (value & 0x20) === 0) continue;
    if (first === null) first = samples;
    if (samples - first > rateHz * 0.02) break;
    const fnumber = ((value & 3) << 8) | low[reg - 0xB0], block = (value >> 2) & 7;
    pitches.push(fnumber * rateHz / 2 ** (20 - block));
  }
  assert.ok(pitches.length > 0, 'the headless run played no note');
  return pitches;
}

// A static server on 127.0.0.1: the page's folder, and /shots/ for the headless shots.
function Serve(shotsDir) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
                  '.png': 'image/png' };
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    let file = decodeURIComponent(url.pathname);
    let root = pageDir;
    if (file.startsWith('/shots/')) {
      root = shotsDir;
      file = file.slice('/shots'.length);
    }
    if (file.endsWith('/')) file += 'index.html';
    const full = path.join(root, path.normalize(file));
    if (!full.startsWith(root + path.sep) || !fs.existsSync(full) || !fs.statSync(full).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(full)] || 'application/octet-stream' });
    fs.createReadStream(full).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// CPU seconds of a process and all its descendants, from /proc (threads that end while it
// is measured drop out of the sum).
function TreeCpuSeconds(rootPid) {
  const parents = new Map(), cpu = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try { stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8'); } catch { continue; }
    parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    // The time each thread ran, in nanoseconds (schedstat): exact, where the ticks of stat
    // are 10 ms samples.
    let ns = 0;
    try {
      for (const task of fs.readdirSync(`/proc/${entry}/task`)) {
        ns += Number(fs.readFileSync(`/proc/${entry}/task/${task}/schedstat`, 'utf8').split(' ')[0]);
      }
    } catch { continue; }
    cpu.set(Number(entry), ns / 1e9);
  }
  let total = 0;
  for (const [pid, seconds] of cpu) {
    for (let p = pid; p > 1; p = parents.get(p)) {
      if (p === rootPid) {
        total += seconds;
        break;
      }
      if (!parents.has(p)) break;
    }
  }
  return total;
}

async function WaitFor(what, check, timeoutMs) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(value)})`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// How many pixels of the canvas differ from a PNG of the headless front-end, each of its
// pixels `scale` x `scale` of the canvas (-1: sizes differ), but in the shot's rectangle
// `ignored` ({x, y, w, h}) when it is given. Scale 0: the frame the page draws the canvas
// from, at 1:1, whatever the canvas's layout.
async function PixelsDifferent(page, shot, scale, ignored) {
  return page.evaluate(async (url, scale, ignored) => {
    const image = new Image();
    image.src = url;
    await image.decode();
    const frame = scale === 0 ? window.veltrix.source : document.getElementById('frame');
    if (scale === 0) scale = 1;
    const w = image.width * scale, h = image.height * scale;
    if (frame.width !== w || frame.height !== h) return -1;
    const scratch = document.createElement('canvas');
    scratch.width = w;
    scratch.height = h;
    const c = scratch.getContext('2d');
    const big = new ImageData(w, h);  // the shot enlarged by hand, pixel by pixel
    const small = document.createElement('canvas').getContext('2d');
    small.canvas.width = image.width;
    small.canvas.height = image.height;
    small.drawImage(image, 0, 0);
    const pixels = small.getImageData(0, 0, image.width, image.height).data;
    for (let y = 0; y < h; ++y) {
      for (let x = 0; x < w; ++x) {
        const from = 4 * (Math.floor(y / scale) * image.width + Math.floor(x / scale));
        big.data.set(pixels.subarray(from, from + 4), 4 * (y * w + x));
      }
    }
    const want = big.data;
    c.drawImage(frame, 0, 0);
    const got = c.getImageData(0, 0, w, h).data;
    const skip = (i) => {
      if (!ignored) return false;
      const x = Math.floor((i / 4) % w / scale), y = Math.floor(i / 4 / w / scale);
      return x >= ignored.x && x < ignored.x + ignored.w && y >= ignored.y && y < ignored.y + ignored.h;
    };
    let different = 0;
    for (let i = 0; i < want.length; i += 4) {
      if ((want[i] !== got[i] || want[i + 1] !== got[i + 1] || want[i + 2] !== got[i + 2]) && !skip(i)) ++different;
    }
    return different;
  }, shot, scale, ignored || null);
}

async function ShowsShot(page, shot, timeoutMs, scale = 1, ignored = null) {
  let last = null;
  try {
    await WaitFor(shot, async () => (last = await PixelsDifferent(page, shot, scale, ignored)) === 0, timeoutMs);
  } catch (e) {
    if (process.env.VELTRIX_WEB_KEEP) {
      const png = await page.evaluate(() => document.getElementById('frame').toDataURL());
      fs.writeFileSync(process.env.VELTRIX_WEB_KEEP, Buffer.from(png.split(',')[1], 'base64'));
    }
    throw new Error(`the canvas never showed ${shot} (last: ${last} pixels different)`);
  }
}

// The level (dB) of the page's sound at each pitch and a semitone either side of it, taken
// 0.8 s after the silence before the first note ends (the analyser's window then lies inside
// the note).
async function HearFirstNote(page, pitches) {
  return page.evaluate(async (pitches) => {
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    const sound = window.veltrix.sound;
    for (let i = 0; !sound.analyser && i < 100; ++i) await sleep(10);
    if (!sound.analyser) return 'no sound was started';
    const analyser = sound.analyser;
    const wave = new Float32Array(analyser.fftSize);
    const end = performance.now() + 10000;
    for (;;) {
      analyser.getFloatTimeDomainData(wave);
      let energy = 0;
      for (const v of wave.subarray(wave.length - 256)) energy += v * v;
      if (Math.sqrt(energy / 256) > 1e-3) break;
      if (performance.now() > end) return 'no sound within 10 s';
      await sleep(5);
    }
    await sleep(800);
    const spectrum = new Float32Array(analyser.frequencyBinCount);
    analyser.getFloatFrequencyData(spectrum);
    const binHz = sound.context.sampleRate / analyser.fftSize;
    const level = (hz) => {
      const bin = Math.round(hz / binHz);
      return Math.max(spectrum[bin - 1], spectrum[bin], spectrum[bin + 1]);
    };
    return {
      latencyMs: sound.LatencyMs(),
      outputMs: ((sound.context.baseLatency || 0) + (sound.context.outputLatency || 0)) * 1000,
      worklet: typeof AudioWorkletNode === 'function' && !!sound.context.audioWorklet,
      levels: pitches.map((hz) => [hz, level(hz), level(hz * 2 ** (-1 / 12)), level(hz * 2 ** (1 / 12))]),
    };
  }, pitches);
}

// The CPU the whole browser takes (in cores) and the frames the page draws, and their pixel
// rows, over `ms`.
async function IdleCost(browser, page, ms) {
  const drawn = () => page.evaluate(() => window.veltrix ? [window.veltrix.frames, window.veltrix.rowsDrawn] : [0, 0]);
  const cpu = TreeCpuSeconds(browser.process().pid);
  const before = await drawn();
  await new Promise((r) => setTimeout(r, ms));
  const after = await drawn();
  return {
    ms,
    cpu: (TreeCpuSeconds(browser.process().pid) - cpu) / (ms / 1000),
    frames: after[0] - before[0],
    rows: after[1] - before[1],
  };
}

// What the browser itself takes to show a cursor blinking as the VGA's does (a 9 x 2 pixel
// bar on or off every 8 frames of 70 Hz), alone on a page: the least any page showing one
// can cost.
async function BlinkCost(browser, ms) {
  const page = await browser.newPage();
  await page.setContent(`<body style="margin:0;background:#000"><div id="c" style="position:absolute;
    left:9px;top:13px;width:9px;height:2px;background:#aaa"></div><script>let on = true;
    setInterval(() => { on = !on; document.getElementById('c').style.visibility = on ? 'visible' : 'hidden'; },
                8000 / 70.086);</script></body>`);
  await new Promise((r) => setTimeout(r, 500));
  const cost = await IdleCost(browser, page, ms);
  await page.close();
  return cost;
}

// The rectangles (CSS pixels) of the page's elements of these ids, as [left, top, right, bottom].
async function Boxes(page, ids) {
  return page.evaluate((ids) => ids.map((id) => {
    const r = document.getElementById(id).getBoundingClientRect();
    return [r.left, r.top, r.right, r.bottom];
  }), ids);
}

// The picture and the soft keys both on the screen, side by side.
async function CheckTouchLayout(page, what) {
  const [frame, controls] = await Boxes(page, ['frame', 'controls']);
  const { width, height } = page.viewport();
  const inside = (b) => b[0] >= 0 && b[1] >= 0 && b[2] <= width + 0.5 && b[3] <= height + 0.5 && b[2] > b[0] && b[3] > b[1];
  assert.ok(inside(frame) && inside(controls), `${what}: ${JSON.stringify([frame, controls])} in ${width} x ${height}`);
  const apart = frame[2] <= controls[0] + 0.5 || controls[2] <= frame[0] + 0.5 ||
                frame[3] <= controls[1] + 0.5 || controls[3] <= frame[1] + 0.5;
  assert.ok(apart, `${what}: the soft keys cover the picture (${JSON.stringify([frame, controls])})`);
}

// A phone upright (390 x 844 CSS pixels, touch, 3 device pixels a CSS pixel) goes from the
// music question to a picture and back to the end with taps and swipes alone: the answer
// as a button, a swipe and the soft keys move the bar, a tap opens, the phone on its side
// keeps the keys beside the picture, Back leaves; the frame shows what the headless run
// shows.
async function Phone(browser, base, idle) {
  const page = await browser.newPage();
  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
  await page.goto(base);
  await WaitFor('the music question', () => page.evaluate(() => /\[T,Y\|N\]/.test(window.veltrix.console)), 20000);
  await WaitFor('the first frame', () => page.evaluate(() => window.veltrix.frames > 0), 10000);
  await CheckTouchLayout(page, 'upright');
  assert.match(await page.evaluate(() => document.querySelector('#hint p').innerText),
               /Sound starts with the first tap.*Tap the picture to open, swipe to move/s);
  await page.tap('#music [data-key=KeyN]');
  await ShowsShot(page, '/shots/menu.png', 20000, 0);
  await new Promise((r) => setTimeout(r, kSettleMs));
  idle.push(['the menu without music (on the phone)', await IdleCost(browser, page, kStillMs)]);
  // A finger drawn up the picture by a row and a half of text: Down, once.
  const [frame] = await Boxes(page, ['frame']);
  const x = (frame[0] + frame[2]) / 2, y = (frame[1] + frame[3]) / 2, row = (frame[3] - frame[1]) / 25;
  await page.touchscreen.touchStart(x, y);
  for (let i = 1; i <= 6; ++i) await page.touchscreen.touchMove(x, y - i * row / 4);
  await page.touchscreen.touchEnd();
  await ShowsShot(page, '/shots/down.png', 5000, 0);
  await page.tap('#keys [data-key=ArrowUp]');
  await ShowsShot(page, '/shots/menu.png', 5000, 0);
  await page.tap('#keys [data-key=ArrowDown]');
  await ShowsShot(page, '/shots/down.png', 5000, 0);
  await page.tap('#frame');
  await ShowsShot(page, '/shots/picture.png', 10000, 0);
  await page.setViewport({ width: 844, height: 390, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
  await new Promise((r) => setTimeout(r, 500));
  await CheckTouchLayout(page, 'on its side');
  await page.tap('#keys [data-key=Escape]');
  await ShowsShot(page, '/shots/down.png', 10000, 0);
  for (let i = 0; i < 4 && await page.evaluate(() => window.veltrix.exitCode === null); ++i) {
    await page.tap('#keys [data-key=Escape]');
    await new Promise((r) => setTimeout(r, 2000));
  }
  await WaitFor('the end of the run', () => page.evaluate(() => window.veltrix.exitCode !== null), 20000);
  await ShowsShot(page, '/shots/end.png', 5000, 0, { x: 0, y: 16, w: 9, h: 16 });
  await page.close();
}

let shotsDir = null;  // the folder of the headless shots and what the page is given

async function Main() {
  const shots = fs.mkdtempSync(path.join(os.tmpdir(), 'veltrix-web-'));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'veltrix-chromium-'));
  HeadlessShots(shots);
  const pitches = FirstNote(shots);
  const otherPack = OtherPack(shots);
  const releases = Releases(shots);
  SceneRelease(shots);
  shotsDir = shots;
  StepsPack(shots);
  const server = await Serve(shots);
  const base = `http://127.0.0.1:${server.address().port}/`;
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--disable-dev-shm-usage', `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: kChromium, headless: true, args,
                                           defaultViewport: { width: 720, height: 400 } });
  const errors = [];
  try {
    const page = await browser.newPage();
    page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('requestfailed', (r) => errors.push(`${r.url()}: ${r.failure().errorText}`));

    // Loads and asks whether to play the music; answered as the headless run answers it.
    await page.goto(base + '?aspect=0');
    await WaitFor('the music question', () => page.evaluate(() => /\[T,Y\|N\]/.test(window.veltrix.console)), 20000);
    const firstFrameMs = await WaitFor('the first frame', () => page.evaluate(() => window.veltrix.firstFrameMs), 10000);
    // The question's screen, its cursor blinking: only the cursor's row drawn, at each blink.
    await new Promise((r) => setTimeout(r, kSettleMs));
    const idle = [['the question (its cursor blinking)', await IdleCost(browser, page, kStillMs)]];
    const blink = await BlinkCost(browser, kStillMs);
    // Before the first key the page says how sound starts and what the keys do, and offers
    // the music question's answers; the first key takes both away.
    const hint = () => page.evaluate(() => {
      const text = document.querySelector('#hint p');
      return [text.checkVisibility() ? text.innerText : '', document.getElementById('music').checkVisibility()];
    });
    const [before, answers] = await hint();
    assert.match(before, /Sound starts with the first key/);
    assert.match(before, /Enter opens/);
    assert.equal(answers, true, 'no music answers before the first key');
    await page.keyboard.press('KeyY', { delay: 80 });
    assert.deepEqual(await hint(), ['', false], 'the hint stays after the first key');
    const heard = await HearFirstNote(page, pitches);

    // The menu, pixel for pixel; then the bar one entry down; then the picture it opens.
    await ShowsShot(page, '/shots/menu.png', 20000);
    const music = await IdleCost(browser, page, 3000);

    // A window twice the size shows every pixel as 2 x 2, exactly; back at 1:1 again.
    await page.setViewport({ width: 1440, height: 800 });
    await ShowsShot(page, '/shots/menu.png', 5000, 2);
    await page.setViewport({ width: 720, height: 400 });
    await ShowsShot(page, '/shots/menu.png', 5000);
    // Alt+Enter toggles full screen, as the button does; its Enter is not the program's (no
    // entry opens).
    await page.keyboard.down('AltLeft');
    await page.keyboard.press('Enter', { delay: 80 });
    await page.keyboard.up('AltLeft');
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await page.evaluate(() => !!document.fullscreenElement), true, 'Alt+Enter: no full screen');
    await page.keyboard.down('AltLeft');
    await page.keyboard.press('Enter', { delay: 80 });
    await page.keyboard.up('AltLeft');
    await WaitFor('the end of full screen', () => page.evaluate(() => !document.fullscreenElement), 2000);
    await page.click('#full');  // the button does the same, and says how to leave it
    await WaitFor('full screen from the button', () => page.evaluate(() => !!document.fullscreenElement), 2000);
    await WaitFor('the button to say "Exit full screen"', () => page.evaluate(() =>
      document.getElementById('full').textContent === 'Exit full screen'), 2000);
    await page.click('#full');
    await WaitFor('the end of full screen', () => page.evaluate(() => !document.fullscreenElement), 2000);
    await ShowsShot(page, '/shots/menu.png', 2000);
    await page.keyboard.press('ArrowDown', { delay: 80 });
    await ShowsShot(page, '/shots/down.png', 5000);
    // Enter held opens the picture, and the program waits for its release; the page losing
    // the focus releases it, so Esc then leads back to the menu.
    await page.keyboard.down('Enter');
    await ShowsShot(page, '/shots/picture.png', 10000);
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    await page.keyboard.press('Escape', { delay: 80 });
    await ShowsShot(page, '/shots/down.png', 10000);
    await page.keyboard.up('Enter');

    // A pack from the file picker ends this run and starts one on that pack.
    const questions = () => page.evaluate(() => window.veltrix.console.split('[T,Y|N]').length - 1);
    const state = () => page.evaluate(() => JSON.stringify([window.veltrix.running, window.veltrix.exitCode,
                                                             window.veltrix.error, window.veltrix.console.slice(-300)]));
    await (await page.$('#file')).uploadFile(otherPack.file);
    // This time without music: the menu's idle cost with the sound's output suspended.
    await WaitFor('the picked pack\'s music question', async () => (await questions()) === 2, 20000)
      .catch(async (e) => { throw new Error(`${e.message}: ${await state()}`); });
    await page.keyboard.press('KeyN', { delay: 80 });
    await ShowsShot(page, '/shots/other.png', 20000);
    await page.keyboard.press('Enter', { delay: 80 });
    await ShowsShot(page, '/shots/other-text.png', 10000);
    await new Promise((r) => setTimeout(r, kSettleMs));
    idle.push(['a picture without music', await IdleCost(browser, page, kStillMs)]);
    await page.keyboard.press('Escape', { delay: 80 });
    await ShowsShot(page, '/shots/other.png', 10000);

    // ?pack= a pack of this site; a pack of another site is refused.
    await page.goto(base + '?aspect=0&pack=shots/other.dat');
    await WaitFor('the ?pack= pack\'s music question', async () => (await questions()) === 1, 20000);
    await page.keyboard.press('KeyY', { delay: 80 });
    await ShowsShot(page, '/shots/other.png', 20000);

    // Leaving the pack ends the program as the headless run ended: exit code 0, and the
    // outro's last console line shown on the page.
    await page.keyboard.press('Escape', { delay: 80 });
    await WaitFor('the end of the run', () => page.evaluate(() => window.veltrix.exitCode !== null), 20000);
    const end = await page.evaluate(() => [window.veltrix.exitCode, window.veltrix.consoleTail,
                                           document.getElementById('status').textContent]);
    assert.equal(end[0], 0);
    const tail = end[1].split('\n').filter((line) => line.trim() !== '');
    assert.equal(tail[tail.length - 1], otherPack.lastLine);
    assert.ok(end[2].includes(otherPack.lastLine), 'the page does not show the last console line');
    // The screen the program left, as the headless run's shot after its end (but for the
    // cursor's cell below the credits line: the page shows the cursor, the shot the phase of
    // its blinking at the end of the headless run); the sound's output closed.
    await ShowsShot(page, '/shots/end.png', 5000, 1, { x: 0, y: 16, w: 9, h: 16 });
    assert.equal(await page.evaluate(() => window.veltrix.sound.context), null, 'the sound output is left open');
    await new Promise((r) => setTimeout(r, kSettleMs));
    idle.push(['the end', await IdleCost(browser, page, kStillMs)]);
    const elsewhere = `http://localhost:${server.address().port}/shots/other.dat`;
    await page.goto(base + '?aspect=0&pack=' + encodeURIComponent(elsewhere));
    const refused = await WaitFor('the refusal', () => page.evaluate(() => window.veltrix.error), 10000);
    assert.match(refused, /this site/);
    assert.equal(await page.evaluate(() => window.veltrix.running), false);

    // A pack dropped on the page runs (after the refusal, which ran nothing).
    await page.evaluate(async (url) => {
      const bytes = await (await fetch(url)).arrayBuffer();
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], 'other.dat'));
      window.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, cancelable: true }));
    }, '/shots/other.dat');
    await WaitFor('the dropped pack\'s music question', async () => (await questions()) === 1, 20000);
    await page.keyboard.press('KeyY', { delay: 80 });
    await ShowsShot(page, '/shots/other.png', 20000);

    // Whatever else a visitor drops opens as the viewer opens it, or the page says why not
    // and the program runs on.
    for (const [what, names, given] of releases.opened) {
      const asked = await questions();
      if (what === 'a folder, picked') {
        await (await page.$('#folder')).uploadFile(path.join(shotsDir, names[0]));
      } else {
        await Drop(page, names);
      }
      await WaitFor(`the music question of ${what}`, async () => (await questions()) === asked + 1, 20000)
        .catch(async (e) => { throw new Error(`${e.message}: ${await state()}`); });
      await page.keyboard.press('KeyN', { delay: 80 });
      await ShowsShot(page, '/shots/' + given.replace(/\W/g, '_') + '.png', 20000);
    }
    for (const [what, names, words] of releases.refused) {
      const asked = await questions();
      await Drop(page, names);
      const said = await WaitFor(`the page's words on ${what}`, () => page.evaluate(() => window.veltrix.error), 10000);
      assert.match(said, words, what);
      assert.equal(await page.evaluate(() => document.getElementById('status').textContent), said);
      assert.equal(await page.evaluate(() => window.veltrix.running), true, `${what} stopped the program`);
      assert.equal(await questions(), asked, `${what} started the program again`);
      await page.keyboard.press('ShiftLeft', { delay: 80 });  // a key: the message is read
      assert.equal(await page.evaluate(() => window.veltrix.error), null);
    }
    // The last release opened still shows its pictures (read from it as they are opened).
    const last = releases.opened[releases.opened.length - 1][2].replace(/\W/g, '_');
    await page.keyboard.press('Enter', { delay: 80 });
    await ShowsShot(page, `/shots/${last}-open.png`, 10000);
    // A picture in the VGA's 50-row font: its 50 rows of 8-line cells on the same canvas, and
    // the menu of 25 rows after Esc, as the headless viewer shows them.
    const asked = await questions();
    await Drop(page, [releases.fifty]);
    await WaitFor('the music question of the 50-row picture', async () => (await questions()) === asked + 1, 20000);
    await page.keyboard.press('KeyN', { delay: 80 });
    await ShowsShot(page, '/shots/TALL50_BIN.png', 20000);
    await page.keyboard.press('Enter', { delay: 80 });
    await ShowsShot(page, '/shots/TALL50_BIN-open.png', 10000);
    await page.keyboard.press('Escape', { delay: 80 });
    await ShowsShot(page, '/shots/TALL50_BIN-back.png', 10000);
    // One picture of each of the scene's kinds, in a dropped zip, opens as the headless
    // viewer shows it (its palette, font, 24-bit colours, 512 glyphs, 8-dot letters in 50
    // rows, 160 columns), and the menu comes back after each.
    {
      const asked = await questions();
      await Drop(page, ['scene.zip']);
      await WaitFor('the music question of the scene\'s pictures', async () => (await questions()) === asked + 1, 20000);
      await page.keyboard.press('KeyN', { delay: 80 });
      await ShowsShot(page, '/shots/scene-menu.png', 20000, 0);
      for (let i = 0; i < kSceneFiles.length; ++i) {
        await page.keyboard.press('Enter', { delay: 80 });
        await ShowsShot(page, `/shots/scene-open${i}.png`, 20000, 0)
          .catch((e) => { throw new Error(`${kSceneFiles[i]}: ${e.message}`); });
        await page.keyboard.press('Escape', { delay: 80 });
        await ShowsShot(page, `/shots/scene-back${i}.png`, 20000, 0);
        await page.keyboard.press('ArrowDown', { delay: 80 });
        await ShowsShot(page, `/shots/scene-next${i}.png`, 20000, 0);
      }
    }
    // A pack ?pack= names that the site lacks: the page says so and offers the demo pack.
    const logged = errors.length;
    await page.goto(base + '?aspect=0&pack=shots/missing.dat');
    const missing = await WaitFor('the missing pack\'s words', () => page.evaluate(() => window.veltrix.error), 10000);
    assert.match(missing, /missing\.dat: 404/);
    await Promise.all([page.waitForNavigation(), page.click('#status a')]);
    await WaitFor('the demo pack\'s music question', async () => (await questions()) === 1, 20000);
    assert.equal(await page.evaluate(() => location.search), '');
    // What the browser logs of it: the 404, and the pack's download left when the page went.
    const failed = errors.splice(logged);
    assert.ok(failed.every((e) => /404 \(Not Found\)|missing\.dat/.test(e)), JSON.stringify(failed));

    // ?baud= starts the modem speed chooser: the picture arrives, still unfinished a second
    // after it opened; "off" on the chooser then shows it whole at once.
    await page.goto(base + '?aspect=0&baud=2400');
    await WaitFor('the music question at 2400 bit/s', async () => (await questions()) === 1, 20000);
    assert.equal(await page.evaluate(() => document.getElementById('baud').value), '2400');
    await page.keyboard.press('KeyN', { delay: 80 });
    await ShowsShot(page, '/shots/menu.png', 20000);
    await page.keyboard.press('ArrowDown', { delay: 80 });
    await ShowsShot(page, '/shots/down.png', 5000);
    await page.keyboard.press('Enter', { delay: 80 });
    await new Promise((r) => setTimeout(r, 1500));
    assert.ok(await PixelsDifferent(page, '/shots/picture.png', 1) > 0, 'the picture did not arrive at 2400 bit/s');
    await page.select('#baud', '0');
    await ShowsShot(page, '/shots/picture.png', 3000);
    // The B key steps the program's speed, and the chooser shows it.
    await page.keyboard.press('KeyB', { delay: 80 });
    await WaitFor('the chooser at 2400 bit/s', () => page.evaluate(() => document.getElementById('baud').value === '2400'), 3000);

    await ViewerKeys(page, base);

    // With the 4:3 aspect (the default) the frame is laid out as the window's --scale lays it
    // out, centred: sharp filling the page at 4:3, integer at whole multiples.
    await page.setViewport({ width: 1000, height: 700 });
    for (const [query, want] of [['', [933, 700, 33, 0]], ['?scale=integer', [720, 400, 140, 150]]]) {
      await page.goto(base + query);
      await WaitFor(`a frame (${query})`, () => page.evaluate(() => window.veltrix.frames > 0), 10000);
      const placed = await page.evaluate(() => {
        const frame = document.getElementById('frame');
        return [frame.width, frame.height, frame.offsetLeft, frame.offsetTop];
      });
      assert.deepEqual(placed, want, `the frame's place with ${query || 'the defaults'}`);
    }

    // The phone, alone in the browser.
    await page.close();
    await Phone(browser, base, idle);

    assert.equal(typeof heard, 'object', heard);
    for (const [hz, at, below, above] of heard.levels) {
      console.log(`first note: ${hz.toFixed(1)} Hz at ${at.toFixed(1)} dB, a semitone below ` +
                  `${below.toFixed(1)} dB, above ${above.toFixed(1)} dB`);
      assert.ok(at > Math.max(below, above) + 10, `the first note has no peak at ${hz.toFixed(1)} Hz`);
    }
    console.log(`sound: latency ${heard.latencyMs.toFixed(1)} ms, ${heard.outputMs.toFixed(1)} ms of it the output's` +
                (heard.worklet ? ' (AudioWorklet)' : ' (ScriptProcessor)'));
    assert.ok(heard.latencyMs <= 100, 'the sound lags more than 100 ms');
    console.log(`first frame: ${firstFrameMs.toFixed(0)} ms after the navigation's start`);
    const share = (cost) => `${(cost.cpu * 100).toFixed(1)}% of a core`;
    console.log(`menu idle with music: ${share(music)} for the whole browser, ${music.frames} frames drawn in ${music.ms} ms`);
    assert.equal(music.frames, 0, 'a still menu with music is drawn again');
    assert.ok(music.cpu < 0.5, `the idle menu with music takes ${share(music)}`);
    console.log(`a page blinking a cursor and nothing else: ${share(blink)}`);
    for (const [what, cost] of idle) {
      console.log(`idle, ${what}: ${share(cost)} for the whole browser, ${cost.frames} frames ` +
                  `(${cost.rows} pixel rows) drawn in ${cost.ms} ms`);
    }
    // Each still screen without music: at most 2% of a core beyond what the browser takes to
    // show its cursor blinking; nothing drawn but the cursor's row of cells as it blinks.
    const [question, ...still] = idle;
    assert.ok(question[1].frames > 0 && question[1].rows === question[1].frames * 16,
              `the question's screen: ${question[1].rows} pixel rows in ${question[1].frames} frames`);
    assert.ok(question[1].cpu < blink.cpu + 0.02, `${question[0]} takes ${share(question[1])}`);
    for (const [what, cost] of still) {
      assert.equal(cost.frames, 0, `${what} is drawn again`);
      assert.ok(cost.cpu < 0.02, `${what} takes ${share(cost)}`);
    }
    assert.deepEqual(errors, [], 'the page logged errors');
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(shots, { recursive: true, force: true });
    fs.rmSync(profile, { recursive: true, force: true });
  }
  const wasm = fs.statSync(path.join(pageDir, 'veltrix.wasm')).size;
  console.log(`veltrix.wasm: ${wasm} bytes`);
  console.log('web page: all checks passed');
}

Main().catch((e) => {
  console.error(e);
  process.exit(1);
});
