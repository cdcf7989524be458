// Starts the real app with its own data directory, attaches WebKitWebDriver to it and
// gives tests a bridge into the main window's page.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, existsSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { Session, ELEMENT_KEY } from './webdriver.mjs';

export const BINARY = process.env.TARVEL_BINARY ||
  path.resolve(import.meta.dirname, '../../build/dev/src/lib/tarvel-rivivod');

export function volnyPort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

export const cakaj = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `fn` until it returns a truthy value or the time runs out.
export async function pockaj(fn, { timeout = 10000, interval = 100, popis = 'podmienka' } = {}) {
  const koniec = Date.now() + timeout;
  let posledna;
  for (;;) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) {
      posledna = e;
    }
    if (Date.now() > koniec) {
      throw new Error(`nesplnené do ${timeout} ms: ${popis}${posledna ? ' (' + posledna.message + ')' : ''}`);
    }
    await cakaj(interval);
  }
}

async function pripojitelny(port) {
  return new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1');
    s.on('connect', () => { s.destroy(); resolve(true); });
    s.on('error', () => resolve(false));
  });
}

export function novyPriecinok(meno = 'tarvel-e2e-') {
  return mkdtempSync(path.join(os.tmpdir(), meno));
}

export class Aplikacia {
  constructor(proces, dataDir, vystup, inspector, binary) {
    this.proces = proces;
    this.driver = null;
    this.session = null;
    this.dataDir = dataDir;
    this.vystup = vystup;
    this.inspector = inspector;
    this.binary = binary;
    this.hlavne = null;
  }

  // `binary`: another copy of the program (the update tests run one that may be replaced).
  static async spusti({ dataDir = novyPriecinok(), env = {}, binary = BINARY } = {}) {
    const inspector = await volnyPort();
    const vystup = { out: '', err: '' };
    const proces = spawn(binary, [], {
      env: {
        ...process.env,
        VIDEZED_DATA_DIR: dataDir,
        WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}`,
        WEBKIT_DISABLE_DMABUF_RENDERER: '1',
        ...env,
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    proces.stdout.on('data', (d) => { vystup.out += d; });
    proces.stderr.on('data', (d) => { vystup.err += d; });
    proces.koniec = new Promise((resolve) => proces.on('exit', (code, signal) => resolve({ code, signal })));
    const app = new Aplikacia(proces, dataDir, vystup, inspector, binary);
    await app.pripoj();
    return app;
  }

  // Attaches WebKitWebDriver to the app's inspector; again after the app restarted itself
  // (the same process, a new image, the old driver's connection gone).
  async pripoj() {
    if (this.driver) {
      this.driver.kill('SIGTERM');
      this.driver = null;
    }
    await pockaj(() => pripojitelny(this.inspector), { timeout: 20000, popis: 'inšpektor aplikácie' });
    const driverPort = await volnyPort();
    this.driver = spawn('WebKitWebDriver', [`--port=${driverPort}`, `--target=127.0.0.1:${this.inspector}`], {
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    await pockaj(() => pripojitelny(driverPort), { timeout: 10000, popis: 'WebKitWebDriver' });
    this.session = await Session.create(`http://127.0.0.1:${driverPort}`, {
      alwaysMatch: { 'webkitgtk:browserOptions': { binary: this.binary, args: [] } },
    });
    await this.session.setTimeouts({ script: 30000 });
    this.hlavne = await this.session.currentWindow();
    await pockaj(() => this.session.execute('return document.readyState === "complete" && !!window.bridge'),
      { popis: 'stránka s mostom' });
    // The page shows one of its cards once the first status has arrived; until then its
    // layout still moves, and a click can land beside its button.
    await pockaj(() => this.session.execute(
      "const t = document.body.innerText; return t.includes('Pripojiť sa ku klientovi') || t.includes('Prihlásenie účtom Rurodev');"),
    { popis: 'stránka so stavom' });
  }

  // The visible button whose text contains `text` (any of the given texts), clicked as a
  // person clicks it.
  async klikni(...texty) {
    await this.session.switchTo(this.hlavne);
    // Only a button that stays where it is: lists that arrive move the page's lower part,
    // and a click aimed before such a move lands beside the button.
    let predtym = '';
    const el = await pockaj(async () => {
      const [prvok, poloha] = await this.session.execute(
        `const texty = arguments[0];
         const b = [...document.querySelectorAll('button')].find((b) =>
           b.offsetParent !== null && !b.disabled && texty.some((t) => b.textContent.includes(t)));
         if (!b) return [null, ''];
         const r = b.getBoundingClientRect();
         return [b, [r.x, r.y, r.width, r.height, document.documentElement.scrollHeight].join(',')];`, texty);
      const stoji = prvok && poloha === predtym;
      predtym = poloha;
      return stoji ? prvok : null;
    }, { interval: 250, popis: `tlačidlo ${texty.join(' / ')}` });
    await this.session.click(el[ELEMENT_KEY]);
  }

  // The update dialog's text, or "" while it is hidden.
  async dialog() {
    await this.session.switchTo(this.hlavne);
    return this.session.execute(
      "const d = document.querySelector('[role=dialog]'); return d ? d.innerText : '';");
  }

  // Invokes a command through the page's bridge; resolves {ok, hodnota}.
  async prikaz(meno, args) {
    await this.session.switchTo(this.hlavne);
    return this.session.executeAsync(
      `const [meno, args, hotovo] = arguments;
       window.bridge.invoke(meno, args).then(
         (v) => hotovo({ ok: true, hodnota: v === undefined ? null : v }),
         (m) => hotovo({ ok: false, hodnota: m }));`,
      meno, args);
  }

  dennik() {
    const subor = path.join(this.dataDir, 'dennik.log');
    return existsSync(subor) ? readFileSync(subor, 'utf8') : '';
  }

  async zastav() {
    try { await this.session?.delete(); } catch { /* the app may be gone already */ }
    this.driver?.kill('SIGTERM');
    if (this.proces.exitCode === null && this.proces.signalCode === null) this.proces.kill('SIGTERM');
    await this.proces.koniec;
  }
}

export const DEV_INSTANCIA = process.env.TARVEL_DEV_INSTANCIA ||
  path.resolve(import.meta.dirname, '../../build/dev/tools/tarvel-dev-instancia');

// Starts the development instance on a free port; resolves {url, proces, zastav()}.
export async function spustiDevInstanciu(args = []) {
  const proces = spawn(DEV_INSTANCIA, ['--port', '0', '--tichy', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let vystup = '';
  const koniec = new Promise((resolve) => proces.on('exit', resolve));
  const url = await new Promise((resolve, reject) => {
    proces.stdout.on('data', (d) => {
      vystup += d;
      const m = /pocuva na (\S+)/.exec(vystup);
      if (m) resolve(m[1]);
    });
    proces.on('exit', (code) => reject(new Error(`dev-instancia skončila (${code}) skôr, než počúvala`)));
  });
  return {
    url,
    proces,
    async zastav() {
      if (proces.exitCode === null) proces.kill('SIGTERM');
      await koniec;
    },
  };
}
