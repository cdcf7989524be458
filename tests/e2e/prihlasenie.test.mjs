// Signing in through the real sign-in window against the development instance, as a
// person would, then a restart, a sign-out, and what the run left on disk.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { Aplikacia, novyPriecinok, pockaj, spustiDevInstanciu } from './harness.mjs';

let instancia;
const dataDir = novyPriecinok();
const zaznamy = [];  // everything the run wrote: stdout/stderr of the app, page texts, events

before(async () => { instancia = await spustiDevInstanciu(); });
after(async () => { await instancia?.zastav(); });

async function pocuvaj(app) {
  await app.session.switchTo(app.hlavne);
  await app.session.execute(`window.__udalosti = [];
    for (const u of ['stav', 'prihlasenie_hotove', 'prihlasenie_chyba'])
      window.bridge.listen(u, (p) => window.__udalosti.push([u, p]));`);
}
const udalosti = (app) => app.session.execute('return window.__udalosti');

async function oknoPrihlasenia(app) {
  const handles = await pockaj(async () => {
    const h = await app.session.windowHandles();
    return h.length === 2 ? h : null;
  }, { popis: 'okno prihlásenia' });
  return handles.find((h) => h !== app.hlavne);
}

test('prihlásenie oknom, reštart, odhlásenie', async () => {
  let app = await Aplikacia.spusti({ dataDir });
  try {
    await pocuvaj(app);
    assert.deepEqual(await app.prikaz('prihlas', { instancia: `  ${instancia.url}/ ` }), { ok: true, hodnota: null });

    const okno = await oknoPrihlasenia(app);
    await app.session.switchTo(okno);
    const url = await app.session.url();
    assert.match(url, new RegExp('^' + instancia.url.replace(/[.]/g, '\\.') +
      '/mobil/prihlasenie\\?redirect_uri=vozuriririduda%3A%2F%2Fauth&state=[A-Za-z0-9_-]{22}' +
      '&code_challenge=[A-Za-z0-9_-]{43}&code_challenge_method=S256' +
      '&zariadenie=Tarvel\\+Rivivod\\+%28Linux%29&platforma=linux$'));
    // A remote page: no bridge, no message handler of ours.
    assert.equal(await app.session.execute(
      'return typeof window.bridge + "/" + typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tarvel)'),
      'undefined/undefined');

    await app.session.type(await app.session.find('input[type=password]'), 'ľubovoľné heslo');
    await app.session.click(await app.session.find('#prihlasit'));

    await app.session.switchTo(app.hlavne);
    await pockaj(async () => (await udalosti(app)).some(([u]) => u === 'prihlasenie_hotove'), { popis: 'prihlasenie_hotove' });
    await pockaj(async () => (await app.session.windowHandles()).length === 1, { popis: 'okno prihlásenia zavreté' });
    zaznamy.push(JSON.stringify(await udalosti(app)));

    const stav = await app.prikaz('stav', {});
    assert.deepEqual(stav, { ok: true, hodnota: {
      instancia: instancia.url, prihlaseny: true, email: 'technik@rurodev.example', meno: stav.hodnota.meno,
      nazov_instancie: 'Vývojová inštancia', verzia: '0.2.2', os: 'linux' } });
    // Member order as the page sees it (the driver's own JSON may reorder).
    const kluce = await app.session.executeAsync(
      'const hotovo = arguments[0]; window.bridge.invoke("stav", {}).then((s) => hotovo(Object.keys(s)));');
    assert.deepEqual(kluce, ['instancia', 'prihlaseny', 'email', 'meno', 'nazov_instancie', 'verzia', 'os']);

    // The update loop's first check (20 s after start) may have written its own line.
    const dennik = app.dennik().trimEnd().split('\n').map((r) => r.replace(/^\d+ /, ''))
      .filter((r) => !r.startsWith('aktualizácie: '));
    assert.deepEqual(dennik, [`prihlásenie: otvorené okno na ${instancia.url}`, 'prihlásenie: hotovo']);
    zaznamy.push(app.dennik(), JSON.stringify(await app.prikaz('dennik_posledne', {})));
  } finally {
    await app.zastav();
    zaznamy.push(app.vystup.out, app.vystup.err);
  }

  // The token lives in the secret store; the file keeps its shape with an empty token.
  const subor = path.join(dataDir, 'videzed.json');
  const nastavenia = JSON.parse(readFileSync(subor, 'utf8'));
  assert.deepEqual(Object.keys(nastavenia), ['instancia', 'token', 'email', 'meno', 'nazov_instancie']);
  assert.equal(nastavenia.token, '');
  assert.equal(statSync(subor).mode & 0o777, 0o600);
  // The store took the token: nothing voids it.
  assert.equal(existsSync(path.join(dataDir, 'token-neplatny')), false);

  app = await Aplikacia.spusti({ dataDir });
  try {
    // The token comes from the store after the window is up, with the event "stav".
    await pockaj(async () => (await app.prikaz('stav', {})).hodnota.prihlaseny === true,
      { popis: 'sign-in survives a restart' });
    await pocuvaj(app);
    assert.deepEqual(await app.prikaz('odhlas', {}), { ok: true, hodnota: null });
    const stav = (await app.prikaz('stav', {})).hodnota;
    assert.equal(stav.prihlaseny, false);
    assert.equal(stav.nazov_instancie, 'Vývojová inštancia', 'the instance name stays after sign-out');
    assert.equal(stav.instancia, instancia.url);
    assert.ok((await udalosti(app)).some(([u]) => u === 'stav'));
    zaznamy.push(JSON.stringify(await udalosti(app)));
  } finally {
    await app.zastav();
    zaznamy.push(app.vystup.out, app.vystup.err);
  }
  const po = JSON.parse(readFileSync(path.join(dataDir, 'videzed.json'), 'utf8'));
  assert.deepEqual({ ...po }, { instancia: instancia.url, token: '', email: '', meno: '', nazov_instancie: 'Vývojová inštancia' });
  // The store was cleared: no removal is left pending for the next start.
  assert.equal(existsSync(path.join(dataDir, 'token-neplatny')), false);

  // The sign-out reached the server: the old token no longer works there.
  const ziadosti = await (await fetch(`${instancia.url}/vyvoj/ziadosti`)).json();
  assert.ok(JSON.stringify(ziadosti).includes('/api/hovory/odhlasit'));

  // No secret in anything the run wrote.
  const vsetko = zaznamy.join('\n') + readFileSync(path.join(dataDir, 'dennik.log'), 'utf8');
  for (const vzor of [/[A-Za-z0-9_-]{43}/, /code=/, /state=/, /code_verifier/, /Bearer/]) {
    assert.doesNotMatch(vsetko, vzor);
  }
});
