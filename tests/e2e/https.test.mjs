// The real app over HTTPS: the development instance with a throw-away test CA, which the
// app trusts through TARVEL_SKUSKA_KORENE (builds with test hooks only). Both ends are
// OpenSSL 3.5 (our static stack on Debian 12, the system's on Debian 13), so the server
// profile's first choice, X25519MLKEM768, is what they use.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, realpathSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { Aplikacia, novyPriecinok, spustiDevInstanciu } from './harness.mjs';

const CA_SKRIPT = path.resolve(import.meta.dirname, '../../tools/testovacia-ca.sh');

// A JSON request that trusts only the test CA.
function ziadost(url, metoda, telo, ca) {
  return new Promise((resolve, reject) => {
    const r = https.request(url, { method: metoda, ca, headers: { 'content-type': 'application/json' } }, (res) => {
      let data = '';
      res.on('data', (d) => { data += d; });
      res.on('end', () => resolve({ status: res.statusCode, telo: data ? JSON.parse(data) : null }));
    });
    r.on('error', reject);
    r.end(telo === undefined ? undefined : JSON.stringify(telo));
  });
}

let dev;
let app;
let ca;

before(async () => {
  const pki = novyPriecinok('tarvel-e2e-pki-');
  execFileSync('bash', [CA_SKRIPT, pki], { stdio: 'ignore' });
  ca = readFileSync(path.join(pki, 'ca.crt'));
  dev = await spustiDevInstanciu(['--tls-cert', path.join(pki, 'server.crt'), '--tls-key', path.join(pki, 'server.key')]);
  assert.match(dev.url, /^https:\/\/127\.0\.0\.1:\d+$/);
  const t = await ziadost(`${dev.url}/vyvoj/token`, 'POST', {}, ca);
  assert.equal(t.status, 200, JSON.stringify(t));
  const dataDir = novyPriecinok('tarvel-e2e-https-');
  writeFileSync(path.join(dataDir, 'videzed.json'), JSON.stringify({
    instancia: dev.url, token: t.telo.token, email: t.telo.pouzivatel.email, meno: t.telo.pouzivatel.meno,
    nazov_instancie: t.telo.instancia.nazov,
  }, null, 2));
  app = await Aplikacia.spusti({ dataDir, env: { TARVEL_SKUSKA_KORENE: path.join(pki, 'ca.crt') } });
});

after(async () => {
  await app?.zastav();
  await dev?.zastav();
});

test('príkaz prejde cez HTTPS k vývojovej inštancii', async () => {
  const r = await app.prikaz('relacie', {});
  assert.equal(r.ok, true, JSON.stringify(r));
  assert.ok(Array.isArray(r.hodnota) && r.hodnota.length > 0, JSON.stringify(r.hodnota));
  const log = await ziadost(`${dev.url}/vyvoj/ziadosti`, 'GET', undefined, ca);
  // The page asks for the list on its own as well.
  const zoznam = log.telo.filter((z) => z.cesta === '/api/brenvik/podpora' && z.metoda === 'GET');
  assert.ok(zoznam.length >= 1);
  assert.ok(zoznam.every((z) => z.token_platny), JSON.stringify(zoznam));
});

test('spojenie sa dohodlo na X25519MLKEM768', async () => {
  const log = await ziadost(`${dev.url}/vyvoj/ziadosti`, 'GET', undefined, ca);
  const appky = log.telo.filter((z) => z.cesta === '/api/brenvik/podpora');
  assert.ok(appky.length >= 1);
  assert.deepEqual([...new Set(appky.map((z) => z.skupina))], ['X25519MLKEM768']);
});

test('v procese je jediný OpenSSL a jediný libcurl', async () => {
  // A program with the stack linked in maps no shared copy of it (one beside it could be
  // bound to by mistake); one built on the system's stack maps exactly the copies it links.
  // (libcurl-gnutls, which a proxy library may bring in, is another library with symbol
  // versions of its own.)
  const priame = [...execFileSync('readelf', ['-d', app.binary], { encoding: 'utf8' })
    .matchAll(/\(NEEDED\).*\[(lib(?:ssl|crypto|curl)\.so[^\]]*)\]/g)].map((m) => m[1]);
  const ldd = execFileSync('ldd', [app.binary], { encoding: 'utf8' });
  const potrebne = priame.map((meno) => {
    const riadok = ldd.split('\n').find((r) => r.trim().startsWith(`${meno} => `));
    assert.ok(riadok, `${meno} not resolved:\n${ldd}`);
    return realpathSync(riadok.trim().split(/\s+/)[2]);
  });
  const mapy = readFileSync(`/proc/${app.proces.pid}/maps`, 'utf8');
  const kniznice = [...new Set(mapy.split('\n').map((r) => r.split(/\s+/)[5]).filter(Boolean))]
    .filter((k) => /\/lib(ssl|crypto|curl)\.so/.test(k)).map((k) => realpathSync(k));
  assert.deepEqual(kniznice.sort(), potrebne.sort());
});

test('bez testovacej CA sa spojenie neoverí', async () => {
  // A second app without the variable: the instance's certificate chains to nothing it
  // trusts.
  const dataDir = novyPriecinok('tarvel-e2e-https-bez-');
  writeFileSync(path.join(dataDir, 'videzed.json'), JSON.stringify({
    instancia: dev.url, token: 'x'.repeat(40), email: '', meno: '', nazov_instancie: '',
  }, null, 2));
  await app.zastav();
  app = await Aplikacia.spusti({ dataDir });
  const r = await app.prikaz('relacie', {});
  assert.equal(r.ok, false);
  assert.match(r.hodnota, /^Server neodpovedá: SSL certificate problem/);
});
