// Shared by the page tests, the screenshots and the benchmark: builds the page, serves it
// from 127.0.0.1, and opens it in Debian's Chromium with a scripted bridge in place of the
// app's back end.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { chromium } from 'playwright-core';

export const UI = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

export const CHROMIUM = process.env.TARVEL_CHROMIUM || '/usr/bin/chromium';
const ARGUMENTY = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/**
 * The default instance address the test builds embed, unlike any address a test saves, so
 * that a page showing anything but the build's value is caught.
 */
export const PREDVOLENA_INSTANCIA = 'https://predvolena.rurodev.example';

/** Builds the page into `outDir` exactly as the app's build does. */
export async function zostav(outDir) {
  process.env.VITE_PREDVOLENA_INSTANCIA = PREDVOLENA_INSTANCIA;
  await build({ root: UI, logLevel: 'warn', build: { outDir, emptyOutDir: true } });
}

const TYPY = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
};

/**
 * Serves the files below `dir` the way the app's scheme does: by path, nothing else.
 * Every request is recorded, so a test can tell that the page fetched nothing foreign.
 */
export async function spustiServer(dir) {
  const poziadavky = [];
  const server = createServer(async (req, res) => {
    const cesta = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    poziadavky.push(cesta);
    const subor = path.resolve(dir, cesta);
    if (!subor.startsWith(path.resolve(dir) + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const obsah = await readFile(subor);
      res.writeHead(200, { 'content-type': TYPY[path.extname(subor)] ?? 'application/octet-stream' });
      res.end(obsah);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    adresa: `http://127.0.0.1:${server.address().port}/`,
    poziadavky,
    zavri: () => new Promise((resolve) => server.close(resolve)),
  };
}

export function spustiChromium(ineArgumenty = []) {
  return chromium.launch({ executablePath: CHROMIUM, args: [...ARGUMENTY, ...ineArgumenty], headless: true });
}

// Runs inside the page before any of its scripts. Answers are given per command as
// { ok: value } (a copy each time, as over the real bridge) or { chyba: message }, or
// { cakaj: true } to hold the call until the test releases it; { hodnota: value } hands
// over the very object, for measurements that must not time the copy. A command without
// an answer rejects, as the app's does for a subsystem that is not there.
function falosnyMost(odpovede) {
  const volania = [];
  const posluchaci = new Map();
  const zadrzane = new Map();
  const vybav = (name, o, resolve, reject) => {
    if (o && 'ok' in o) resolve(structuredClone(o.ok));
    else if (o && 'hodnota' in o) resolve(o.hodnota);
    else if (o && 'chyba' in o) reject(o.chyba);
    else reject(`Príkaz ${name} nie je k dispozícii`);
  };
  const bridge = {
    invoke(name, args) {
      volania.push({ name, args: structuredClone(args ?? {}) });
      return new Promise((resolve, reject) => {
        const o = odpovede[name];
        if (o && o.cakaj) {
          const rad = zadrzane.get(name) ?? [];
          rad.push({ resolve, reject });
          zadrzane.set(name, rad);
          return;
        }
        // Answers come later than the call, as over the real bridge.
        queueMicrotask(() => vybav(name, o, resolve, reject));
      });
    },
    listen(event, handler) {
      const set = posluchaci.get(event) ?? new Set();
      posluchaci.set(event, set);
      const h = (p) => handler(p);
      set.add(h);
      return () => set.delete(h);
    },
  };
  Object.defineProperty(window, 'bridge', { value: Object.freeze(bridge) });
  window.__most = {
    volania,
    nastav(name, o) {
      odpovede[name] = o;
    },
    uvolni(name, o) {
      const rad = zadrzane.get(name) ?? [];
      const cakajuci = rad.shift();
      if (cakajuci) vybav(name, o, cakajuci.resolve, cakajuci.reject);
      return Boolean(cakajuci);
    },
    posli(event, payload) {
      for (const h of posluchaci.get(event) ?? []) h(payload);
    },
    posluchacov: () => [...posluchaci.values()].reduce((n, s) => n + s.size, 0),
  };
}

export const PRIHLASENY = {
  instancia: 'https://brenvik.rurodev.example',
  prihlaseny: true,
  email: 'jana.kovacova@brenvik.example',
  meno: 'Jana Kováčová',
  nazov_instancie: 'Brenvik',
  verzia: '0.2.2',
  os: 'linux',
};

export const ODHLASENY = { ...PRIHLASENY, prihlaseny: false, email: '', meno: '' };

/**
 * Opens the page with the given answers. The clock is fake and stands still at `cas`, so
 * durations are exact and the 5 s timer moves only when a test runs it (`hodiny: false`
 * leaves the real clock, for measurements).
 */
export async function otvor(browser, adresa, odpovede, { cas = Date.UTC(2025, 2, 4, 14, 0, 0), hodiny = true, ...moznosti } = {}) {
  const context = await browser.newContext({
    locale: 'sk-SK',
    timezoneId: 'Europe/Bratislava',
    viewport: { width: 760, height: 900 },
    ...moznosti,
  });
  // Short enough that a missing element fails the test with its locator, not with the test's timeout.
  context.setDefaultTimeout(5000);
  const page = await context.newPage();
  const chyby = [];
  page.on('pageerror', (e) => chyby.push(e.message));
  if (hodiny) {
    await page.clock.install({ time: cas });
    await page.clock.pauseAt(cas + 1000);
  }
  await page.addInitScript(falosnyMost, odpovede);
  await page.goto(adresa);
  const volania = () => page.evaluate(() => window.__most.volania);
  return {
    page,
    context,
    chyby,
    volania,
    mena: async () => (await volania()).map((v) => v.name),
    nastav: (name, o) => page.evaluate(([n, x]) => window.__most.nastav(n, x), [name, o]),
    uvolni: (name, o) => page.evaluate(([n, x]) => window.__most.uvolni(n, x), [name, o]),
    posli: (event, payload = null) => page.evaluate(([e, p]) => window.__most.posli(e, p), [event, payload]),
    /** Lets queued answers and the updates after them run (the fake clock holds timers back). */
    usadSa: () =>
      page.evaluate(async () => {
        for (let i = 0; i < 5; i++) {
          await new Promise((r) => {
            const kanal = new MessageChannel();
            kanal.port1.onmessage = () => r(undefined);
            kanal.port2.postMessage(0);
          });
        }
      }),
    zavri: () => context.close(),
  };
}

/** A server time stamp ("2025-03-04 13:05:09") `minut` minutes before `cas`. */
export function pecat(cas, minut) {
  return new Date(cas - minut * 60000).toISOString().slice(0, 19).replace('T', ' ');
}
