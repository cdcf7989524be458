// Self-update in the real app against the development update server (HTTPS with
// X25519MLKEM768, a throw-away test CA): a manual check shows the offer, "update now"
// downloads the signed 0.2.3 build, installs it over the running file, restarts, and the
// new process reports it; a tampered package installs nothing; an offer found while a
// desktop window is open waits for its close; "remind me tomorrow" writes the policy.
// The app runs from a copy of its own, because an update replaces the file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { Aplikacia, BINARY, novyPriecinok, pockaj, spustiDevInstanciu } from './harness.mjs';

const DALSIA = process.env.TARVEL_BINARY_DALSIA ||
  path.resolve(import.meta.dirname, '../../build/dev/src/lib/tarvel-rivivod-dalsia');
const CA_SKRIPT = path.resolve(import.meta.dirname, '../../tools/testovacia-ca.sh');
// The update server address embedded in builds with test hooks.
const PORT_AKTUALIZACII = '8788';

let pki;
let dev;
let ca;

function ziadost(cesta, metoda = 'GET', telo) {
  return new Promise((resolve, reject) => {
    const r = https.request(`${dev.url}${cesta}`, { method: metoda, ca, headers: { 'content-type': 'application/json' } },
      (res) => {
        let data = '';
        res.on('data', (d) => { data += d; });
        res.on('end', () => resolve({ status: res.statusCode, telo: data ? JSON.parse(data) : null }));
      });
    r.on('error', reject);
    r.end(telo === undefined ? undefined : JSON.stringify(telo));
  });
}

async function vydanie(zmena) {
  const o = await ziadost('/vyvoj/aktualizacie', 'POST', zmena);
  assert.equal(o.status, 200, JSON.stringify(o));
  return o.telo;
}

// A signed-in app, running from its own copy in its own data directory.
async function spustiKopiu() {
  const priecinok = novyPriecinok('tarvel-e2e-aktualizacia-');
  const binary = path.join(priecinok, 'tarvel-rivivod');
  copyFileSync(BINARY, binary);
  const dataDir = path.join(priecinok, 'data');
  execFileSync('mkdir', ['-p', dataDir]);
  const t = await ziadost('/vyvoj/token', 'POST', {});
  writeFileSync(path.join(dataDir, 'videzed.json'), JSON.stringify({
    instancia: dev.url, token: t.telo.token, email: t.telo.pouzivatel.email, meno: t.telo.pouzivatel.meno,
    nazov_instancie: t.telo.instancia.nazov,
  }, null, 2));
  const app = await Aplikacia.spusti({ dataDir, binary, env: { TARVEL_SKUSKA_KORENE: path.join(pki, 'ca.crt') } });
  return { app, binary, dataDir };
}

const riadky = (app) => app.dennik().split('\n').filter(Boolean).map((r) => r.slice(r.indexOf(' ') + 1));

before(async () => {
  pki = novyPriecinok('tarvel-e2e-pki-');
  execFileSync('bash', [CA_SKRIPT, pki], { stdio: 'ignore' });
  ca = readFileSync(path.join(pki, 'ca.crt'));
  dev = await spustiDevInstanciu(['--port', PORT_AKTUALIZACII, '--tls-cert', path.join(pki, 'server.crt'),
    '--tls-key', path.join(pki, 'server.key'), '--vydanie', DALSIA, '--vydanie-verzia', '0.2.3']);
});

after(async () => {
  await dev?.zastav();
});

test('ručná kontrola, aktualizácia teraz, inštalácia, reštart a správa po ňom', async () => {
  await vydanie({ zverejnit: true, rezim: 'pomaly', dolezita: false, kanal: 'oba' });
  const { app, binary, dataDir } = await spustiKopiu();
  try {
    await app.klikni('Skontrolovať aktualizácie');
    await pockaj(async () => /(Nová verzia|New version) 0\.2\.3/.test(await app.dialog()), { popis: 'ponuka v dialógu' });
    const pid = app.proces.pid;

    await app.klikni('Aktualizovať teraz', 'Update now');
    // The slow package shows its progress before the app restarts.
    await pockaj(async () => /(Sťahujem verziu|Downloading version) 0\.2\.3/.test(await app.dialog()),
      { popis: 'priebeh sťahovania' });
    await pockaj(() => riadky(app).some((r) => r === 'aktualizácie: nainštalované — reštart'),
      { timeout: 60000, popis: 'inštalácia' });

    // The same process, a new image: the installed file.
    await app.pripoj();
    assert.equal(app.proces.pid, pid);
    assert.deepEqual(readFileSync(binary), readFileSync(DALSIA));
    const stav = await app.prikaz('stav', {});
    assert.equal(stav.hodnota.verzia, '0.2.3');
    await pockaj(async () => /(Aktualizované na|Updated to) 0\.2\.3/.test(await app.dialog()),
      { popis: 'správa po reštarte' });
    assert.match(await app.dialog(), /Okno plochy si pamätá veľkosť/);
    assert.ok(!existsSync(path.join(dataDir, 'aktualizacia-hotova.json')), 'the marker is gone');
    const r = riadky(app).filter((x) => x.startsWith('aktualizácie: '));
    assert.ok(r.includes('aktualizácie: stiahnuté a podpis overený: ' + readFileSync(DALSIA).length + ' B'), r.join('\n'));
    assert.ok(r.includes('aktualizácie: inštalujem 0.2.2 → 0.2.3'), r.join('\n'));
    assert.ok(r.includes('aktualizácie: aktualizované z 0.2.2 na 0.2.3'), r.join('\n'));
    await app.klikni('OK');
    await pockaj(async () => (await app.dialog()) === '', { popis: 'dialóg zatvorený' });
  } finally {
    await app.zastav();
  }
});

test('podvrhnutý balík skončí chybou a nič sa nenainštaluje', async () => {
  await vydanie({ zverejnit: true, rezim: 'podvrhnuty' });
  const { app, binary, dataDir } = await spustiKopiu();
  try {
    await app.klikni('Skontrolovať aktualizácie');
    await pockaj(async () => /0\.2\.3/.test(await app.dialog()), { popis: 'ponuka' });
    await app.klikni('Aktualizovať teraz', 'Update now');
    await pockaj(async () => /podpis nesedí/.test(await app.dialog()), { timeout: 60000, popis: 'chyba podpisu' });
    const s = await app.prikaz('aktualizacia_stav', {});
    assert.equal(s.hodnota.faza, 'chyba');
    assert.match(s.hodnota.chyba, /^Aktualizáciu sa nepodarilo stiahnuť alebo overiť \(.*podpis nesedí.*\)\. Skúste to neskôr\.$/);
    assert.deepEqual(readFileSync(binary), readFileSync(BINARY));
    assert.ok(!existsSync(path.join(dataDir, 'aktualizacia-hotova.json')));
    assert.equal((await app.prikaz('stav', {})).hodnota.verzia, '0.2.2');

    // Remind me tomorrow: the policy file holds the version and a deadline a day ahead.
    const pred = Math.floor(Date.now() / 1000);
    await app.klikni('Pripomenúť zajtra', 'Remind me tomorrow');
    const ulozene = JSON.parse(readFileSync(path.join(dataDir, 'aktualizacie.json'), 'utf8'));
    assert.equal(ulozene.odlozena_verzia, '0.2.3');
    assert.ok(ulozene.odlozene_do >= pred + 86400 && ulozene.odlozene_do <= Math.floor(Date.now() / 1000) + 86400,
      JSON.stringify(ulozene));
    assert.ok(riadky(app).includes('aktualizácie: 0.2.3 odložená (zajtra)'));
  } finally {
    await app.zastav();
  }
});

test('ponuka počas otvoreného okna plochy počká a ukáže sa do 30 s po jeho zatvorení', async () => {
  await vydanie({ zverejnit: true, rezim: 'normalny' });
  const { app } = await spustiKopiu();
  try {
    const kiosk = (await ziadost('/vyvoj/kiosky')).telo[0];
    const o = await app.prikaz('pripoj', { id: kiosk.id, kod: kiosk.kod });
    assert.equal(o.ok, true, JSON.stringify(o));
    await app.prikaz('aktualizacia_skontroluj', {});
    const s = await app.prikaz('aktualizacia_stav', {});
    assert.equal(s.hodnota.faza, 'ponuka');
    assert.equal(s.hodnota.ukaz, false);
    assert.equal(s.hodnota.relacia, true);
    assert.ok(riadky(app).includes('aktualizácie: ponuka počká na koniec relácie'));
    assert.equal(await app.dialog(), '');

    // The client's window closes (the viewer page ends the session).
    const zavrete = Date.now();
    await app.prikaz('zavri_skoncene', { skoncene: [[kiosk.id, 'koniec testu']] });
    await pockaj(async () => /(Nová verzia|New version) 0\.2\.3/.test(await app.dialog()),
      { timeout: 35000, interval: 250, popis: 'ponuka po zatvorení okna' });
    assert.ok(Date.now() - zavrete <= 32000);
  } finally {
    await app.zastav();
  }
});
