// Starts the app and the bare window (bench/most_bench.cpp) in turn on bench/most-stranka,
// which times 2 000 sequential and 2 000 pipelined calls inside the page, three times per
// start, and reports each repetition here; around each one the CPU time of the whole
// process tree (UI, web, network processes) is read, which the neighbours on a shared
// machine disturb far less than the wall clock. Run by bench/most.sh; prints medians per
// call and the ratios app/bare.
//
//   node bench/most-meranie.mjs --app BIN --holy BIN --stranka FILE --port N [--kol N] [--fd N]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

const volby = { kol: '5', limit: '120000', fd: '1' };
for (let i = 2; i < process.argv.length; i += 2) volby[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const FD = Number(volby.fd);
const pis = (s) => fs.writeSync(FD, s);
for (const v of ['app', 'holy', 'stranka', 'port']) {
  if (!volby[v]) { pis(`chýba --${v}\n`); process.exit(2); }
}
const KOL = Number(volby.kol);
const LIMIT_MS = Number(volby.limit);
const cakaj = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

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

function menoProcesu(pid, koren) {
  if (pid === koren) return 'UI';
  try {
    return path.basename(fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0]) || '?';
  } catch {
    return '?';
  }
}

// CPU time so far in ms (clock ticks of 10 ms), per program of the tree.
function cpuStromu(koren) {
  const podla = {};
  for (const pid of potomkovia(koren)) {
    const meno = menoProcesu(pid, koren);
    podla[meno] = (podla[meno] || 0) + (stat(pid)?.tiky || 0) * 10;
  }
  return podla;
}

let aktualny = null;  // {pid, zaciatok, opakovania, resolve, reject}
const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://x');
  res.writeHead(204, { 'access-control-allow-origin': '*', 'cache-control': 'no-store' });
  res.end();
  if (!aktualny) return;
  if (url.pathname === '/zaciatok') {
    aktualny.zaciatok = cpuStromu(aktualny.pid);
  } else if (url.pathname === '/koniec') {
    const teraz = cpuStromu(aktualny.pid);
    const cpu = {};
    for (const [meno, ms] of Object.entries(teraz)) cpu[meno] = ms - (aktualny.zaciatok?.[meno] || 0);
    aktualny.opakovania.push({
      volani: Number(url.searchParams.get('volani')),
      postupne: Number(url.searchParams.get('postupne')),
      naraz: Number(url.searchParams.get('naraz')),
      cpu,
    });
  } else if (url.pathname === '/hotovo') {
    aktualny.resolve(aktualny.opakovania);
  } else if (url.pathname === '/chyba') {
    aktualny.reject(new Error(`stránka: ${url.searchParams.get('text')}`));
  }
});
await new Promise((resolve, reject) => {
  server.once('error', (e) => reject(new Error(`port ${volby.port}: ${e.code || e.message}`)));
  server.listen(Number(volby.port), '127.0.0.1', resolve);
}).catch((e) => { pis(`${e.message}\n`); process.exit(1); });

const koren = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvel-bench-most-'));
const spolocne = {
  ...process.env,
  WEBKIT_DISABLE_DMABUF_RENDERER: '1',
  NO_AT_BRIDGE: '1',
  XDG_DATA_HOME: path.join(koren, 'data'),
  XDG_CACHE_HOME: path.join(koren, 'cache'),
  XDG_CONFIG_HOME: path.join(koren, 'config'),
};
const PROGRAMY = {
  app: { nazov: 'app', binarka: volby.app, args: [], env: { ...spolocne, VIDEZED_DATA_DIR: path.join(koren, 'videzed') } },
  holy: { nazov: 'holé okno', binarka: volby.holy, args: [volby.stranka], env: spolocne },
};

const zije = (pid) => { const s = stat(pid); return s !== null && s.stav !== 'Z'; };

async function jedenStart(p) {
  const hotovo = new Promise((resolve, reject) => { aktualny = { opakovania: [], resolve, reject }; });
  let chyby = '';
  const proces = spawn(p.binarka, p.args, { env: p.env, stdio: ['ignore', 'ignore', 'pipe'] });
  aktualny.pid = proces.pid;
  proces.stderr.on('data', (d) => { chyby = (chyby + d).slice(-4000); });
  const koniec = new Promise((resolve) => proces.on('exit', resolve));
  const predcasne = koniec.then((kod) => { throw new Error(`${p.nazov} skončil (${kod}) bez výsledku`); });
  const casovac = setTimeout(() => aktualny?.reject(new Error(`${p.nazov}: bez výsledku do ${LIMIT_MS} ms`)), LIMIT_MS);
  let opakovania;
  try {
    opakovania = await Promise.race([hotovo, predcasne]);
  } catch (e) {
    proces.kill('SIGKILL');
    e.message += chyby ? `\n--- stderr ---\n${chyby}` : '';
    throw e;
  } finally {
    clearTimeout(casovac);
    aktualny = null;
  }
  const procesy = potomkovia(proces.pid);
  proces.kill('SIGTERM');
  await Promise.race([koniec, cakaj(5000)]);
  for (let i = 0; i < 50 && procesy.some(zije); i++) await cakaj(100);
  for (const pid of procesy.filter(zije)) { try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ } }
  await cakaj(300);
  return opakovania;
}

const vysledky = { app: [], holy: [] };
try {
  for (let kolo = 0; kolo < KOL; kolo++) {
    const poradie = kolo % 2 ? ['holy', 'app'] : ['app', 'holy'];
    let riadok = `kolo ${kolo + 1}/${KOL}:`;
    for (const k of poradie) {
      const o = await jedenStart(PROGRAMY[k]);
      vysledky[k].push(...o);
      riadok += `  ${PROGRAMY[k].nazov} ${o.map((x) => `${(x.postupne / x.volani * 1000).toFixed(0)}/${(x.naraz / x.volani * 1000).toFixed(0)} µs`).join(' ')}`;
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

// Per call, in µs.
const naVolanie = (k, f) => median(vysledky[k].map((x) => f(x) / x.volani * 1000));
const riadok = (a, b, c, d) => pis(`${a.padEnd(34)}${b.padStart(10)}${c.padStart(12)}${d.padStart(12)}\n`);
pis(`\nMediány z ${vysledky.app.length} opakovaní po ${vysledky.app[0].volani} volaní, µs na volanie ` +
    `(priemerné zaťaženie stroja za poslednú minútu: ${os.loadavg()[0].toFixed(2)})\n`);
riadok('', 'app', 'holé okno', 'app/holé');
const r = (popis, f) => {
  const a = naVolanie('app', f);
  const h = naVolanie('holy', f);
  riadok(popis, a.toFixed(1), h.toFixed(1), `${(a / h).toFixed(2)}×`);
};
r('postupne (čaká na každú odpoveď)', (x) => x.postupne);
r('naraz (všetky odoslané hneď)', (x) => x.naraz);
// CPU time of both kinds of calls together, per call of either kind.
const cpuSpolu = (x) => Object.values(x.cpu).reduce((a, b) => a + b, 0) / 2;
r('CPU stromu procesov', cpuSpolu);
const mena = new Set([...vysledky.app, ...vysledky.holy].flatMap((x) => Object.keys(x.cpu)));
for (const meno of [...mena].sort((a, b) => (a === 'UI' ? -1 : b === 'UI' ? 1 : a.localeCompare(b)))) {
  r(`  ${meno}`, (x) => (x.cpu[meno] || 0) / 2);
}
