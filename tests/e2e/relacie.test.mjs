// Remote-support sessions in the real app against the development instance: connecting to
// a kiosk by ID and code, the desktop window with our script on the viewer page, the
// client closing it, reopening without a request, ending a session and closing its
// window, and a device with permanent access.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { Aplikacia, novyPriecinok, pockaj, spustiDevInstanciu } from './harness.mjs';

const REDIRECT_URI = 'vozuriririduda://auth';

// A token the way the app itself gets one (authorization code with PKCE S256), without
// the sign-in window: that window has tests of its own.
async function prihlasenie(zaklad) {
  const verifier = randomBytes(32).toString('base64url');
  const challenge = createHash('sha256').update(verifier).digest('base64url');
  const state = randomBytes(16).toString('base64url');
  const poziadavka = new URLSearchParams({
    redirect_uri: REDIRECT_URI, state, code_challenge: challenge, code_challenge_method: 'S256',
    zariadenie: 'e2e relácie', platforma: 'linux',
  });
  const stranka = await fetch(`${zaklad}/mobil/prihlasenie?${poziadavka}`);
  assert.equal(stranka.status, 200, 'prihlasovacia stránka');
  // The form as a person submits it: its hidden fields, the e-mail it offers, any password.
  const html = await stranka.text();
  const formular = new URLSearchParams();
  for (const [, meno, hodnota] of html.matchAll(/<input type="hidden" name="([^"]+)" value="([^"]*)">/g)) {
    formular.append(meno, hodnota.replaceAll('&amp;', '&').replaceAll('&quot;', '"'));
  }
  formular.append('email', /id="email"[^>]*value="([^"]*)"/.exec(html)[1]);
  formular.append('heslo', 'e2e');
  formular.append('akcia', 'prihlasit');
  const odoslanie = await fetch(`${zaklad}/mobil/prihlasenie`, { method: 'POST', body: formular, redirect: 'manual' });
  assert.equal(odoslanie.status, 302, 'presmerovanie späť do aplikácie');
  const navrat = new URL(odoslanie.headers.get('location'));
  assert.equal(navrat.searchParams.get('state'), state);
  const vymena = await fetch(`${zaklad}/api/mobil/token`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ code: navrat.searchParams.get('code'), code_verifier: verifier, redirect_uri: REDIRECT_URI }),
  });
  assert.equal(vymena.status, 200, 'výmena kódu');
  return vymena.json();
}

// The title of the toolkit window, which WebDriver does not see (its title is the
// document's). Read from the X server.
function titulyOkien() {
  let strom;
  try {
    strom = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
  } catch {
    return null;
  }
  const tituly = [];
  for (const [, id] of strom.matchAll(/^\s+(0x[0-9a-f]+) "/gm)) {
    try {
      // In a UTF-8 locale xprop prints the UTF-8 title as it is.
      const riadok = execFileSync('xprop', ['-id', id, '-notype', '_NET_WM_NAME'],
        { encoding: 'utf8', env: { ...process.env, LC_ALL: 'C.UTF-8' } });
      const m = /= "(.*)"$/m.exec(riadok);
      if (m) tituly.push(m[1].replace(/\\(.)/g, '$1'));
    } catch {
      // A window that vanished meanwhile.
    }
  }
  return tituly;
}

let dev;
let app;
const ziadosti = async () => (await fetch(`${dev.url}/vyvoj/ziadosti`)).json();
const kiosk = async (id) => (await (await fetch(`${dev.url}/vyvoj/kiosky`)).json()).find((k) => k.id === id);
const riadkyDennika = () => app.dennik().split('\n').filter(Boolean).map((r) => r.slice(r.indexOf(' ') + 1));

// The handle of the one desktop window, once WebDriver sees it beside the main window.
async function oknoPlochy() {
  return pockaj(async () => {
    const ine = (await app.session.windowHandles()).filter((h) => h !== app.hlavne);
    return ine.length === 1 ? ine[0] : null;
  }, { popis: 'okno plochy pre WebDriver' });
}

// The page closes the windows of ended sessions itself when its list refresh sees them.
// While the app is to close a window on its own, the page's list shows no sessions.
async function stranaNevidiRelacie() {
  const o = await fetch(`${dev.url}/vyvoj/nasledujuca`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ cesta: '/api/brenvik/podpora', metoda: 'GET', status: 200, telo: [], pocet: 1000 }),
  });
  assert.equal(o.status, 200);
}

before(async () => {
  dev = await spustiDevInstanciu(['--schvalenie-ms', '300']);
  const { token, pouzivatel, instancia } = await prihlasenie(dev.url);
  const dataDir = novyPriecinok('tarvel-e2e-relacie-');
  // The settings file as the app writes it after a sign-in, so that it starts signed in.
  writeFileSync(path.join(dataDir, 'videzed.json'), JSON.stringify({
    instancia: dev.url, token, email: pouzivatel.email, meno: pouzivatel.meno, nazov_instancie: instancia.nazov,
  }, null, 2));
  app = await Aplikacia.spusti({ dataDir });
  const stav = await app.prikaz('stav', {});
  assert.equal(stav.hodnota.prihlaseny, true, JSON.stringify(stav));
  await app.session.execute(
    "window.__udalosti=[];window.bridge.listen('plocha_zavreta',function(p){window.__udalosti.push(p)})");
});

after(async () => {
  await app?.zastav();
  await dev?.zastav();
});

test('pripoj otvorí okno plochy a klient ho zavrie zo stránky prehliadača', async (t) => {
  const k = await kiosk('123456789');
  const o = await app.prikaz('pripoj', { id: k.id_zobrazene, kod: k.kod_zobrazeny });
  assert.equal(o.ok, true, JSON.stringify(o));
  // The member order as the page receives it (WebDriver's own transport does not keep it).
  const text = await app.session.executeAsync(
    `const hotovo = arguments[0];
     window.bridge.invoke('znova', { id: '123456789' }).then((v) => hotovo(JSON.stringify(v)), (m) => hotovo(m));`);
  assert.equal(text, '{"zariadenie":null,"plati":null,"signal":true,"okno":"plocha-123456789"}');
  assert.equal(o.hodnota.zariadenie, 'Pokladňa 2');
  assert.equal(typeof o.hodnota.plati, 'string');
  assert.equal(o.hodnota.signal, true);
  assert.equal(o.hodnota.okno, 'plocha-123456789');

  const poslane = (await ziadosti()).filter((z) => z.metoda === 'POST' && z.cesta === '/api/brenvik/podpora');
  assert.deepEqual(poslane.map((z) => z.telo), [{ id: '123456789', kod: k.kod }]);
  assert.ok(riadkyDennika().includes('relácia: otvorené okno pre ID 123456789 (Pokladňa 2)'), app.dennik());
  assert.deepEqual((await app.prikaz('otvorene_plochy', {})).hodnota, ['123456789']);

  const tituly = titulyOkien();
  assert.ok(tituly !== null, 'xwininfo/xprop (x11-utils) are needed to read window titles');
  assert.ok(tituly.includes('Vzdialená plocha — Pokladňa 2 · ID 123 456 789'), JSON.stringify(tituly));

  const okno = await oknoPlochy();
  await app.session.switchTo(okno);
  await pockaj(() => app.session.execute('return document.readyState === "complete"'), { popis: 'stránka prehliadača' });
  assert.equal(await app.session.execute('return window.__movrinVidezed'), true);
  assert.match(await app.session.url(), new RegExp(`^${dev.url}/prehliadac/`));
  // A remote page never gets the command bridge.
  assert.equal(await app.session.execute('return typeof window.bridge'), 'undefined');

  await app.session.click(await app.session.find('#ukoncit-klient'));
  await app.session.switchTo(app.hlavne);
  await pockaj(() => riadkyDennika().includes('relácia: okno plocha-123456789 zavreté (klient ukončil)'),
    { popis: 'riadok denníka o zavretí' });
  await pockaj(async () => (await app.prikaz('otvorene_plochy', {})).hodnota.length === 0, { popis: 'okno zmizlo' });
  assert.deepEqual(await app.session.execute('return window.__udalosti[0]'), { id: '123456789', dovod: 'klient ukončil' });
  assert.equal((await app.session.windowHandles()).length, 1);
});

test('znova pri otvorenom okne odpovie bez žiadosti, ukonci a zavri_skoncene okno zavrú', async () => {
  const k = await kiosk('123456789');
  const o = await app.prikaz('pripoj', { id: k.id, kod: k.kod });
  assert.equal(o.ok, true, JSON.stringify(o));
  const okno = await oknoPlochy();

  const pred = (await ziadosti()).length;
  const znova = await app.prikaz('znova', { id: '123 456 789' });
  assert.deepEqual(znova, { ok: true, hodnota: { zariadenie: null, plati: null, signal: true, okno: 'plocha-123456789' } });
  const nove = (await ziadosti()).slice(pred);
  assert.deepEqual(nove.filter((z) => z.cesta.endsWith('/znova')), [], JSON.stringify(nove));
  // The same window, brought forward: not replaced by a new one.
  assert.deepEqual((await app.session.windowHandles()).filter((h) => h !== app.hlavne), [okno]);

  // The viewer page would close itself once it notices the end; here the app closes it.
  await app.session.switchTo(okno);
  // Page globals are reachable, so this is the page's own flag and not a copy elsewhere.
  assert.equal(await app.session.execute('konci = true; return typeof skontroluj'), 'function');
  await app.session.switchTo(app.hlavne);

  await stranaNevidiRelacie();
  const ukonci = await app.prikaz('ukonci', { id: '123456789' });
  assert.deepEqual(ukonci, { ok: true, hodnota: null });
  const zavri = await app.prikaz('zavri_skoncene', { skoncene: [['123 456 789', 'ukončené v teste']] });
  assert.deepEqual(zavri, { ok: true, hodnota: null });
  assert.ok(riadkyDennika().includes('relácia: okno plocha-123456789 zavreté (ukončené v teste)'), app.dennik());
  await pockaj(async () => (await app.prikaz('otvorene_plochy', {})).hodnota.length === 0, { popis: 'okno zmizlo' });
  const udalosti = await app.session.execute('return window.__udalosti');
  assert.deepEqual(udalosti.at(-1), { id: '123 456 789', dovod: 'ukončené v teste' });
  assert.ok(!(await ziadosti()).slice(pred).some((z) => z.cesta.includes('zavri')), 'zatváranie sa servera nepýta');
  // The initial world again (forced answers gone), with the sign-in kept.
  const reset = await fetch(`${dev.url}/vyvoj/reset`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ ponechaj_prihlasenia: true }),
  });
  assert.equal(reset.status, 200);
});

test('zariadenie s trvalým prístupom: zoznam, pripojenie a zrušenie', async () => {
  const zariadenia = await app.prikaz('zariadenia', {});
  assert.equal(zariadenia.ok, true, JSON.stringify(zariadenia));
  const vlastne = zariadenia.hodnota.find((z) => z.podpora_id === '605318442');
  assert.ok(vlastne?.smie_pripojit, JSON.stringify(zariadenia.hodnota));

  const o = await app.prikaz('pripoj_trvaly', { tid: vlastne.id, id: vlastne.podpora_id });
  assert.equal(o.ok, true, JSON.stringify(o));
  assert.equal(o.hodnota.okno, 'plocha-605318442');
  assert.equal(o.hodnota.zariadenie, vlastne.zariadenie);
  assert.ok(riadkyDennika().includes(`relácia: otvorené okno pre ID 605318442 (${vlastne.zariadenie})`), app.dennik());
  const okno = await oknoPlochy();
  await app.session.switchTo(okno);
  await pockaj(() => app.session.execute('return window.__movrinVidezed === true'), { popis: 'skript v okne' });
  await app.session.switchTo(app.hlavne);

  const zrus = await app.prikaz('zrus_trvaly', { tid: vlastne.id });
  assert.deepEqual(zrus, { ok: true, hodnota: { ok: true } });
  const poslane = (await ziadosti()).filter((z) => z.cesta === `/api/brenvik/podpora/trvale/${vlastne.id}/zrus`);
  assert.deepEqual(poslane.map((z) => z.telo), [{ dovod: 'zrušené technikom v Tarvel Rivivod' }]);
  const potom = await app.prikaz('zariadenia', {});
  assert.ok(!potom.hodnota.some((z) => z.id === vlastne.id), JSON.stringify(potom.hodnota));

  // A tid the surface refuses never reaches the instance.
  const pred = (await ziadosti()).length;
  const zle = await app.prikaz('pripoj_trvaly', { tid: String(vlastne.id), id: vlastne.podpora_id });
  assert.equal(zle.ok, false);
  assert.match(zle.hodnota, /^invalid args `tid` for command `pripoj_trvaly`/);
  assert.ok(!(await ziadosti()).slice(pred).some((z) => z.cesta.includes('/trvale/')));
});
