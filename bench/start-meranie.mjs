// Starts the app and MiniBrowser in turn on the same page and measures, for each start,
// the time until the page reports its first answer (and the CPU time the process tree
// spent until then), and the memory of the whole tree a moment later: summed PSS, and
// each physical page once. Run by bench/start.sh (which provides the display, the
// session bus and the build); prints medians and app/MiniBrowser ratios.
//
//   node bench/start-meranie.mjs --app BIN --minibrowser BIN --stranka DIR --port N [--kol N] [--fd N]
//
// --fd: where the results go (start.sh passes a descriptor of its own, because the
// daemons the session bus starts write their chatter to stdout and stderr).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

const volby = { kol: '5', ustalenie: '2000', limit: '30000', fd: '1' };
for (let i = 2; i < process.argv.length; i += 2) volby[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const FD = Number(volby.fd);
const pis = (s) => fs.writeSync(FD, s);
for (const v of ['app', 'minibrowser', 'stranka', 'port']) {
  if (!volby[v]) { pis(`chýba --${v}\n`); process.exit(2); }
}
const KOL = Number(volby.kol);
const PORT = Number(volby.port);
const USTALENIE_MS = Number(volby.ustalenie);
const LIMIT_MS = Number(volby.limit);

const cakaj = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => {
  if (xs.some(Number.isNaN)) return NaN;
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

// ---- the server both pages report to (and MiniBrowser's page comes from) ----

let cakatel = null;  // {resolve, reject} of the start being measured
const server = http.createServer((req, res) => {
  const teraz = performance.now();
  const cesta = new URL(req.url, 'http://x').pathname;
  if (cesta === '/' || cesta === '/index.html') {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
    res.end(fs.readFileSync(path.join(volby.stranka, 'index.html')));
    return;
  }
  res.writeHead(204, { 'access-control-allow-origin': '*', 'cache-control': 'no-store' });
  res.end();
  if (!cakatel) return;
  // The CPU time comes with the moment: wall time on 2 shared cores mostly measures the
  // neighbours, the CPU time the tree spent to get here much less so.
  if (cesta === '/hotovo') cakatel.resolve({ t: teraz, ...cpuStromu(cakatel.pid) });
  else if (cesta === '/chyba') cakatel.reject(new Error('stránka dostala chybu namiesto odpovede'));
});
await new Promise((resolve, reject) => {
  server.once('error', (e) => reject(new Error(`port ${PORT}: ${e.code || e.message} (bench/start-stranka/index.html ho má pevne)`)));
  server.listen(PORT, '127.0.0.1', resolve);
}).catch((e) => { pis(`${e.message}\n`); process.exit(1); });

// ---- process tree and memory ----

function stat(pid) {
  try {
    const s = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const za = s.slice(s.lastIndexOf(')') + 2).split(' ');
    return { stav: za[0], ppid: Number(za[1]), tiky: Number(za[11]) + Number(za[12]) };
  } catch {
    return null;
  }
}

function potomkovia(koren) {
  const deti = new Map();
  for (const meno of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(meno)) continue;
    const s = stat(meno);
    if (!s) continue;
    if (!deti.has(s.ppid)) deti.set(s.ppid, []);
    deti.get(s.ppid).push(Number(meno));
  }
  const vsetky = [koren];
  for (let i = 0; i < vsetky.length; i++) vsetky.push(...(deti.get(vsetky[i]) || []));
  return vsetky;
}

// User and system CPU time of the tree so far, in ms (clock ticks of 10 ms), in all and
// per program (the UI process under "UI").
function cpuStromu(koren) {
  const cpuPodla = {};
  let cpu = 0;
  for (const pid of potomkovia(koren)) {
    const ms = (stat(pid)?.tiky || 0) * 10;
    const meno = pid === koren ? 'UI' : menoProcesu(pid);
    cpuPodla[meno] = (cpuPodla[meno] || 0) + ms;
    cpu += ms;
  }
  return { cpu, cpuPodla };
}

function menoProcesu(pid) {
  try {
    const argv0 = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0];
    return path.basename(argv0) || fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '?';
  }
}

function pssKb(pid) {
  try {
    const m = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;  // gone meanwhile, or a zombie
  }
}

// Physical pages the process maps, added to `stranky` (page frame numbers). Only areas
// with resident pages are read: the engine reserves gigabytes it never touches. False
// when the kernel hides the frame numbers (it shows them only with CAP_SYS_ADMIN).
function fyzickeStranky(pid, stranky) {
  let smaps;
  let fd;
  try {
    smaps = fs.readFileSync(`/proc/${pid}/smaps`, 'utf8');
    fd = fs.openSync(`/proc/${pid}/pagemap`, 'r');
  } catch {
    return true;  // gone meanwhile
  }
  try {
    let od = 0;
    let po = 0;
    for (const l of smaps.split('\n')) {
      const oblast = /^([0-9a-f]+)-([0-9a-f]+) /.exec(l);
      if (oblast) {
        od = parseInt(oblast[1], 16);
        po = parseInt(oblast[2], 16);
        continue;
      }
      if (!l.startsWith('Rss:') || parseInt(l.slice(4), 10) === 0) continue;
      const buf = Buffer.alloc(((po - od) / 4096) * 8);
      const precitane = fs.readSync(fd, buf, 0, buf.length, (od / 4096) * 8);
      for (let i = 0; i + 8 <= precitane; i += 8) {
        const hore = buf.readUInt32LE(i + 4);
        if (!(hore & 0x80000000)) continue;  // not present (or swapped out)
        const ramec = (hore & 0x7fffff) * 2 ** 32 + buf.readUInt32LE(i);
        if (ramec === 0) return false;
        stranky.add(ramec);
      }
    }
  } catch {
    // The process went away meanwhile.
  } finally {
    fs.closeSync(fd);
  }
  return true;
}

// Every process in the tree, the UI process under "UI". PSS splits a shared library
// page among all processes mapping it, so the sum drops while other WebKit programs run
// on the machine (other engineers' tests, say). `samostatne` counts each physical page of
// the tree once: the PSS the tree would have alone, whatever else runs.
function pamat(koren) {
  const podla = {};
  let pss = 0;
  const stranky = new Set();
  let citatelne = true;
  for (const pid of potomkovia(koren)) {
    const meno = pid === koren ? 'UI' : menoProcesu(pid);
    const kb = pssKb(pid);
    podla[meno] = (podla[meno] || 0) + kb;
    pss += kb;
    citatelne = fyzickeStranky(pid, stranky) && citatelne;
  }
  return { pss, samostatne: citatelne ? stranky.size * 4 : NaN, podla };
}

// A zombie has released its memory; it only waits for its (re)parent.
const zije = (pid) => { const s = stat(pid); return s !== null && s.stav !== 'Z'; };

// ---- one start ----

const koren = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvel-bench-start-'));
// Both programs share one set of XDG folders, warmed by the first (uncounted) round, as
// on a machine where they have run before.
const spolocne = {
  ...process.env,
  WEBKIT_DISABLE_DMABUF_RENDERER: '1',
  XDG_DATA_HOME: path.join(koren, 'data'),
  XDG_CACHE_HOME: path.join(koren, 'cache'),
  XDG_CONFIG_HOME: path.join(koren, 'config'),
};

const PROGRAMY = {
  app: {
    nazov: 'app',
    binarka: volby.app,
    args: [],
    env: { ...spolocne, VIDEZED_DATA_DIR: path.join(koren, 'videzed') },
  },
  mb: {
    nazov: 'MiniBrowser',
    binarka: volby.minibrowser,
    // As the app is set up: web-process sandbox on, developer extras off; MiniBrowser
    // has no option for the acceleration policy, the variable is its equivalent of NEVER.
    args: ['--enable-sandbox', '--enable-developer-extras=false', `http://127.0.0.1:${PORT}/index.html`],
    env: { ...spolocne, WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
  },
};

async function jedenStart(p) {
  const odpoved = new Promise((resolve, reject) => { cakatel = { resolve, reject }; });
  let chyby = '';
  const t0 = performance.now();
  const proces = spawn(p.binarka, p.args, { env: p.env, stdio: ['ignore', 'ignore', 'pipe'] });
  cakatel.pid = proces.pid;
  proces.stderr.on('data', (d) => { chyby = (chyby + d).slice(-4000); });
  const koniec = new Promise((resolve) => proces.on('exit', resolve));
  const predcasne = koniec.then((kod) => { throw new Error(`${p.nazov} skončil (${kod}) bez odpovede`); });
  const casovac = setTimeout(() => cakatel?.reject(new Error(`${p.nazov}: bez odpovede do ${LIMIT_MS} ms`)), LIMIT_MS);
  let prva;
  try {
    prva = await Promise.race([odpoved, predcasne]);
  } catch (e) {
    proces.kill('SIGKILL');
    e.message += chyby ? `\n--- stderr ---\n${chyby}` : '';
    throw e;
  } finally {
    clearTimeout(casovac);
    cakatel = null;
  }
  await cakaj(USTALENIE_MS);
  const procesy = potomkovia(proces.pid);
  const m = pamat(proces.pid);

  proces.kill('SIGTERM');
  await Promise.race([koniec, cakaj(5000)]);
  // The web and network processes follow their UI process; the next start must not
  // share the CPU with them.
  for (let i = 0; i < 50 && procesy.some(zije); i++) await cakaj(100);
  for (const pid of procesy.filter(zije)) { try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ } }
  await cakaj(300);
  return { ms: prva.t - t0, cpu: prva.cpu, cpuPodla: prva.cpuPodla, kb: m.pss, samostatne: m.samostatne, podla: m.podla };
}

// ---- rounds ----

const vysledky = { app: [], mb: [] };
try {
  let riadok = 'zahriatie (nepočíta sa):';
  for (const k of ['app', 'mb']) {
    const r = await jedenStart(PROGRAMY[k]);
    riadok += `  ${PROGRAMY[k].nazov} ${r.ms.toFixed(0)} ms`;
  }
  pis(`${riadok}\n`);
  for (let kolo = 0; kolo < KOL; kolo++) {
    // Alternating the order keeps drift in the machine's load off one side.
    const poradie = kolo % 2 ? ['mb', 'app'] : ['app', 'mb'];
    riadok = `kolo ${kolo + 1}/${KOL}:`;
    for (const k of poradie) {
      const r = await jedenStart(PROGRAMY[k]);
      vysledky[k].push(r);
      riadok += `  ${PROGRAMY[k].nazov} ${r.ms.toFixed(0)} ms (CPU ${r.cpu}), PSS ${(r.kb / 1024).toFixed(1)} MB (samostatne ${(r.samostatne / 1024).toFixed(1)})`;
    }
    pis(`${riadok}\n`);
  }
} catch (e) {
  pis(`\n${e.message}\n`);
  server.close();
  fs.rmSync(koren, { recursive: true, force: true });
  process.exit(1);
}
server.close();
fs.rmSync(koren, { recursive: true, force: true });

// ---- report ----

const med = (k, f) => median(vysledky[k].map(f));
const cas = { app: med('app', (r) => r.ms), mb: med('mb', (r) => r.ms) };
const cpu = { app: med('app', (r) => r.cpu), mb: med('mb', (r) => r.cpu) };
const pss = { app: med('app', (r) => r.kb) / 1024, mb: med('mb', (r) => r.kb) / 1024 };
const sam = { app: med('app', (r) => r.samostatne) / 1024, mb: med('mb', (r) => r.samostatne) / 1024 };
const podiel = (x) => `${(x.app / x.mb).toFixed(2)}×`;
const r = (a, b, c, d) => pis(`${a.padEnd(26)}${b.padStart(10)}${c.padStart(14)}${d.padStart(18)}\n`);

pis(`\nMediány z ${KOL} kôl (priemerné zaťaženie stroja za poslednú minútu: ${os.loadavg()[0].toFixed(2)})\n`);
r('', 'app', 'MiniBrowser', 'app/MiniBrowser');
r('prvá odpoveď [ms]', cas.app.toFixed(0), cas.mb.toFixed(0), podiel(cas));
// Per program: the median of each program's share (they need not add up to the total's).
function rozpis(pole, f) {
  const mena = new Set([...vysledky.app, ...vysledky.mb].flatMap((x) => Object.keys(x[pole])));
  for (const meno of [...mena].sort((a, b) => (a === 'UI' ? -1 : b === 'UI' ? 1 : a.localeCompare(b)))) {
    const m = (k) => f(med(k, (x) => x[pole][meno] || 0));
    r(`  ${meno}`, m('app'), m('mb'), '');
  }
}
r('CPU do nej [ms]', cpu.app.toFixed(0), cpu.mb.toFixed(0), podiel(cpu));
rozpis('cpuPodla', (ms) => ms.toFixed(0));
r('PSS spolu [MB]', pss.app.toFixed(1), pss.mb.toFixed(1), podiel(pss));
rozpis('podla', (kb) => (kb / 1024).toFixed(1));
r('PSS samostatne [MB]', sam.app.toFixed(1), sam.mb.toFixed(1), podiel(sam));

pis(`\nRiadky do README (Benchmarks):\n`);
const zaklad = 'MiniBrowser, same page';
pis(`| Start to first answered command (\`bench/start.sh\`, median of ${KOL}; the app's figure includes one bridge round trip) | ${cas.app.toFixed(0)} ms | ${cas.mb.toFixed(0)} ms (${zaklad}) | ${podiel(cas)} |\n`);
pis(`| CPU time of all its processes until that answer | ${cpu.app.toFixed(0)} ms | ${cpu.mb.toFixed(0)} ms (${zaklad}) | ${podiel(cpu)} |\n`);
pis(`| Memory after start: PSS summed over the UI process and its children (web, network, sandbox) | ${pss.app.toFixed(0)} MB | ${pss.mb.toFixed(0)} MB (${zaklad}) | ${podiel(pss)} |\n`);
pis(`| The same, each physical page once (the PSS it would have alone on the machine) | ${sam.app.toFixed(0)} MB | ${sam.mb.toFixed(0)} MB (${zaklad}) | ${podiel(sam)} |\n`);
