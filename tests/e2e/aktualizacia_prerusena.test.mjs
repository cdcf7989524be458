// Fault injection on the install path. The real app, from a copy of its own, is stopped at
// each step of an update by the test hook of builds with test hooks (TARVEL_SKUSKA_ZASTAV:
// the process stops itself there), killed with SIGKILL, and started again from the same
// path. The file there must be a whole program, the old one or the new one; the new start
// reports the update as finished or as not completed; and nothing of ours is left beside
// the program.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { Aplikacia, BINARY, novyPriecinok, pockaj, spustiDevInstanciu } from './harness.mjs';

const DALSIA = process.env.TARVEL_BINARY_DALSIA ||
  path.resolve(import.meta.dirname, '../../build/dev/src/lib/tarvel-rivivod-dalsia');
const CA_SKRIPT = path.resolve(import.meta.dirname, '../../tools/testovacia-ca.sh');
// The update server address embedded in builds with test hooks.
const PORT_AKTUALIZACII = '8788';

// Where the process stops, and which program must then be at its path.
const KROKY = [
  { krok: 'znacka', popis: 'po zápise značky', novy: false },
  { krok: 'zapis', popis: 'počas zápisu nového programu', novy: false },
  { krok: 'premenovanie', popis: 'po premenovaní', novy: true },
  { krok: 'restart', popis: 'tesne pred reštartom', novy: true },
];

let pki;
let dev;

before(async () => {
  pki = novyPriecinok('tarvel-e2e-pki-');
  execFileSync('bash', [CA_SKRIPT, pki], { stdio: 'ignore' });
  dev = await spustiDevInstanciu(['--port', PORT_AKTUALIZACII, '--tls-cert', path.join(pki, 'server.crt'),
    '--tls-key', path.join(pki, 'server.key'), '--vydanie', DALSIA, '--vydanie-verzia', '0.2.3', '--zverejni']);
});

after(async () => {
  await dev?.zastav();
});

// The process state from /proc: "T" once it has stopped itself.
function stav(pid) {
  try {
    const s = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return s.slice(s.lastIndexOf(')') + 2, s.lastIndexOf(')') + 3);
  } catch {
    return '';
  }
}

const riadky = (app) => app.dennik().split('\n').filter(Boolean).map((r) => r.slice(r.indexOf(' ') + 1));

for (const { krok, popis, novy } of KROKY) {
  test(`zabitá ${popis}: na ceste je celý program a ďalší štart to ohlási`, async () => {
    const priecinok = novyPriecinok(`tarvel-e2e-prerusena-${krok}-`);
    const binary = path.join(priecinok, 'tarvel-rivivod');
    copyFileSync(BINARY, binary);
    const dataDir = path.join(priecinok, 'data');
    mkdirSync(dataDir);
    const env = { TARVEL_SKUSKA_KORENE: path.join(pki, 'ca.crt') };

    const prva = await Aplikacia.spusti({ dataDir, binary, env: { ...env, TARVEL_SKUSKA_ZASTAV: krok } });
    try {
      await prva.prikaz('aktualizacia_skontroluj', {});
      const s = await prva.prikaz('aktualizacia_stav', {});
      assert.equal(s.hodnota.faza, 'ponuka', JSON.stringify(s));
      // Never answers: the process stops at the step and is killed there.
      prva.prikaz('aktualizacia_teraz', {}).catch(() => {});
      await pockaj(() => stav(prva.proces.pid) === 'T', { timeout: 60000, interval: 50, popis: `zastavenie pri ${krok}` });
      prva.proces.kill('SIGKILL');
      await prva.proces.koniec;
    } finally {
      prva.driver?.kill('SIGTERM');
      if (prva.proces.exitCode === null && prva.proces.signalCode === null) prva.proces.kill('SIGKILL');
    }

    if (krok === 'zapis') {
      // What the kill interrupted: half the new program, beside the old one.
      const docasne = readdirSync(priecinok).filter((m) => m.startsWith('.tarvel-rivivod.novy-'));
      assert.equal(docasne.length, 1, readdirSync(priecinok).join(', '));
      assert.ok(readFileSync(path.join(priecinok, docasne[0])).length < readFileSync(DALSIA).length);
    }
    // Whole: byte for byte the old program or the new one.
    const obsah = readFileSync(binary);
    assert.ok(obsah.equals(readFileSync(novy ? DALSIA : BINARY)),
      `${binary} is not the ${novy ? 'new' : 'old'} program (${obsah.length} B)`);

    const druha = await Aplikacia.spusti({ dataDir, binary, env });
    try {
      assert.equal((await druha.prikaz('stav', {})).hodnota.verzia, novy ? '0.2.3' : '0.2.2');
      const s = (await druha.prikaz('aktualizacia_stav', {})).hodnota;
      const r = riadky(druha);
      if (novy) {
        assert.equal(s.aktualizovane_na, '0.2.3', JSON.stringify(s));
        assert.ok(r.includes('aktualizácie: aktualizované z 0.2.2 na 0.2.3'), r.join('\n'));
      } else {
        assert.equal(s.faza, 'chyba', JSON.stringify(s));
        assert.equal(s.chyba, 'Aktualizácia na 0.2.3 sa nedokončila. Skúste to znova.');
        assert.ok(r.includes('aktualizácie: inštalácia 0.2.2 → 0.2.3 sa nedokončila (beží 0.2.2)'), r.join('\n'));
      }
      assert.ok(!existsSync(path.join(dataDir, 'aktualizacia-hotova.json')), 'the marker is gone');
      // A temporary file left by the killed installation goes at this start.
      await pockaj(() => readdirSync(priecinok).sort().join(',') === 'data,tarvel-rivivod',
        { popis: `iba program vedľa programu (${readdirSync(priecinok).join(', ')})` });
    } finally {
      await druha.zastav();
    }
  });
}
