// The app's skeleton as a person's page sees it: every command answers, the surface's own
// error texts, the journal excerpt, and the life of the process.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { Aplikacia, novyPriecinok, pockaj } from './harness.mjs';

// One valid argument object per command; the surface must know all 18 by these names.
const PRIKAZY = {
  stav: {}, prihlas: {}, odhlas: {}, pripoj: { id: '123 456 789', kod: '123 456' }, relacie: {},
  ukonci: { id: '123456789' }, znova: { id: '123456789' }, zavri_skoncene: { skoncene: [] },
  otvorene_plochy: {}, zariadenia: {}, pripoj_trvaly: { tid: 5, id: '123456789' },
  zrus_trvaly: { tid: 5 }, dennik_posledne: {}, aktualizacia_stav: {}, aktualizacia_teraz: {},
  aktualizacia_odloz: { zajtra: false }, aktualizacia_zavri: {}, aktualizacia_skontroluj: {},
};

let app;
before(async () => { app = await Aplikacia.spusti(); });
after(async () => { await app?.zastav(); });

// Before any command that saves an address: with nothing saved, stav reports the embedded
// configuration's default instance, which the page was built with as its placeholder.
test('zástupný text poľa inštancie je predvolená inštancia zostavenia', async () => {
  const { instancia } = (await app.prikaz('stav', {})).hodnota;
  const zastupny = await pockaj(() => app.session.execute(
    'const e = document.querySelector("input[inputmode=url]"); return e && e.getAttribute("placeholder");'),
  { popis: 'pole inštancie' });
  assert.equal(zastupny, instancia);
});

// Before any command that writes journal lines.
test('dennik_posledne: bez súboru prázdny text, potom posledných 20 riadkov', async () => {
  assert.deepEqual(await app.prikaz('dennik_posledne', {}), { ok: true, hodnota: '' });

  mkdirSync(app.dataDir, { recursive: true });
  const subor = path.join(app.dataDir, 'dennik.log');
  const riadky = Array.from({ length: 21 }, (_, i) => `${1700000000 + i} relácia: riadok ${i + 1}`);
  writeFileSync(subor, riadky.join('\r\n') + '\r\n');
  assert.deepEqual(await app.prikaz('dennik_posledne', {}), { ok: true, hodnota: riadky.slice(1).join('\n') });

  writeFileSync(subor, Buffer.concat([Buffer.from('1 ok\n'), Buffer.from([0xc3, 0x28]), Buffer.from('\n')]));
  assert.deepEqual(await app.prikaz('dennik_posledne', {}), { ok: true, hodnota: '' });
});

test('každý z 18 príkazov odpovie a neznámy nie', async () => {
  for (const [meno, args] of Object.entries(PRIKAZY)) {
    const o = await app.prikaz(meno, args);
    assert.ok(o.ok || (typeof o.hodnota === 'string' && o.hodnota.length > 0), `${meno}: ${JSON.stringify(o)}`);
    assert.ok(!String(o.hodnota).startsWith('Command '), `${meno} is unknown to the surface`);
    assert.ok(!String(o.hodnota).startsWith('invalid args'), `${meno}: ${o.hodnota}`);
  }
  assert.deepEqual(await app.prikaz('Stav', {}), { ok: false, hodnota: 'Command Stav not found' });
});

test('chybné argumenty odmietne povrch slovo od slova', async () => {
  const pripady = [
    ['pripoj', { id: '123456789' }, 'invalid args `kod` for command `pripoj`: command pripoj missing required key kod'],
    ['pripoj_trvaly', { tid: '5', id: '123456789' },
      'invalid args `tid` for command `pripoj_trvaly`: invalid type: string "5", expected a non-negative integer'],
    ['zrus_trvaly', { tid: -1 },
      'invalid args `tid` for command `zrus_trvaly`: invalid value: integer `-1`, expected a non-negative integer'],
    ['zrus_trvaly', { tid: 1.5 },
      'invalid args `tid` for command `zrus_trvaly`: invalid type: floating point `1.5`, expected a non-negative integer'],
    ['ukonci', { id: 123 }, 'invalid args `id` for command `ukonci`: invalid type: integer `123`, expected a string'],
    ['aktualizacia_odloz', { zajtra: 'áno' },
      'invalid args `zajtra` for command `aktualizacia_odloz`: invalid type: string "áno", expected a boolean'],
  ];
  for (const [meno, args, sprava] of pripady) {
    assert.deepEqual(await app.prikaz(meno, args), { ok: false, hodnota: sprava });
  }
});

test('proces skončí, keď sa zavrie hlavné okno', async () => {
  const druha = await Aplikacia.spusti({ dataDir: novyPriecinok() });
  await druha.session.closeWindow().catch(() => {});
  const koniec = await Promise.race([druha.proces.koniec, new Promise((r) => setTimeout(() => r('beží'), 10000))]);
  assert.deepEqual(koniec, { code: 0, signal: null });
  await druha.zastav();
});
