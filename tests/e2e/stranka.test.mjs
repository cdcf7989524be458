// The real page in the app's window, used as a person uses it: click "Prihlásiť sa", sign in
// on the instance's page, type a kiosk's ID and code, connect, and see the desktop window
// and the session in the list.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { Aplikacia, novyPriecinok, pockaj, spustiDevInstanciu } from './harness.mjs';

let dev;
let app;
before(async () => {
  dev = await spustiDevInstanciu();
  const dataDir = novyPriecinok();
  // Only the address, as a previous sign-in attempt leaves it: nobody is signed in.
  writeFileSync(path.join(dataDir, 'videzed.json'), JSON.stringify({ instancia: dev.url }));
  app = await Aplikacia.spusti({ dataDir });
});
after(async () => {
  await app?.zastav();
  await dev?.zastav();
});

const text = (css) => app.session.execute(`const e = document.querySelector(${JSON.stringify(css)}); return e ? e.textContent : null;`);

test('prihlásenie a pripojenie klikaním a písaním', async () => {
  const s = app.session;
  await pockaj(async () => (await text('#nadpis-prihlasenie')) === 'Prihlásenie účtom Rurodev', { popis: 'karta prihlásenia' });
  assert.equal(await s.execute('return document.querySelector("input[inputmode=url]").value'), dev.url);
  await s.click(await s.find('section[aria-labelledby=nadpis-prihlasenie] button.hlavne'));
  await pockaj(async () => /^Prihlás sa v otvorenom okne/.test(await text('[role=status]')), { popis: 'pokyn k prihláseniu' });

  const okno = await pockaj(async () => (await s.windowHandles()).find((h) => h !== app.hlavne), { popis: 'okno prihlásenia' });
  await s.switchTo(okno);
  await s.type(await s.find('input[type=password]'), 'heslo');
  await s.click(await s.find('#prihlasit'));
  await s.switchTo(app.hlavne);

  await pockaj(async () => (await text('#nadpis-pripojenie')) === 'Pripojiť sa ku klientovi', { timeout: 15000, popis: 'karta pripojenia' });
  assert.equal(await text('[role=status]'), 'Prihlásenie hotové.');

  const [kiosk] = await (await fetch(`${dev.url}/vyvoj/kiosky`)).json();
  const id = await s.find('input[placeholder="123 456 789"]');
  const kod = await s.find('input[placeholder="123 456"]');
  const tlacidlo = await s.find('section[aria-labelledby=nadpis-pripojenie] button.hlavne');
  await s.type(id, kiosk.id);
  await s.type(kod, kiosk.kod.slice(0, 5));
  assert.equal(await s.execute('return document.querySelector("input[placeholder=\\"123 456 789\\"]").value'),
    kiosk.id.replace(/(\d{3})(\d{3})(\d{3})/, '$1 $2 $3'));
  assert.equal(await s.execute('return arguments[0].disabled', { 'element-6066-11e4-a52e-4f735466cecf': tlacidlo }), true);
  await s.type(kod, kiosk.kod.slice(5));
  await s.click(tlacidlo);

  await pockaj(async () => /^Relácia otvorená/.test(await text('[role=status]') ?? ''), { timeout: 15000, popis: 'relácia otvorená' });
  assert.deepEqual((await app.prikaz('otvorene_plochy', {})).hodnota, [kiosk.id]);
  assert.equal(await s.execute('return document.querySelector("input[placeholder=\\"123 456\\"]").value'), '', 'the code is emptied');
  await pockaj(async () => (await s.execute('return document.body.textContent')).includes(
    kiosk.id.replace(/(\d{3})(\d{3})(\d{3})/, '$1 $2 $3')), { popis: 'relácia v zozname' });
});
