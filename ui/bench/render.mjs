// Measures the page where it can get slow: the session list with 5 000 records, first
// rendered and then re-rendered after one record changed, in Chromium; and the size of
// what the app embeds. Prints the figures; it judges nothing.
// Usage: npm run bench
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { PRIHLASENY, UI, otvor, pecat, spustiChromium, spustiServer, zostav } from '../tests/page/harness.mjs';

const POCET = 5000;
const OPAKOVANI = 15;
const dist = path.join(UI, 'dist');

await zostav(dist);

async function subory(dir, pod = '') {
  const vystup = [];
  for (const e of await readdir(path.join(dir, pod), { withFileTypes: true })) {
    const cesta = path.join(pod, e.name);
    if (e.isDirectory()) vystup.push(...(await subory(dir, cesta)));
    else vystup.push(cesta);
  }
  return vystup;
}

let surove = 0;
let zbalene = 0;
const riadky = [];
for (const subor of (await subory(dist)).sort()) {
  const obsah = await readFile(path.join(dist, subor));
  const gz = gzipSync(obsah, { level: 9 }).length;
  surove += obsah.length;
  zbalene += gz;
  riadky.push(`  ${subor.padEnd(32)} ${String(obsah.length).padStart(7)} B  gzip ${String(gz).padStart(6)} B`);
}

const teraz = Date.now();
// Mostly ended sessions, a few running, as a busy technician's history looks.
const relacie = Array.from({ length: POCET }, (_, i) => ({
  id: POCET - i,
  podpora_id: String(100000000 + ((i * 7919) % 900000000)),
  zariadenie: `Kiosk ${i % 97}`,
  videzed: i % 3 ? 'Jana Kováčová' : null,
  kto: 'jana@brenvik.example',
  zaciatok: pecat(teraz, 30 + i * 7),
  koniec: i < 10 ? null : pecat(teraz, 10 + i * 7),
  potvrdene_at: i % 5 ? pecat(teraz, 29 + i * 7) : null,
  dovod: i < 10 ? null : i % 4 ? 'technik ukončil' : 'obsluha ukončila',
  vlastna: i % 2 === 0,
}));

const server = await spustiServer(dist);
// gc() in the page: garbage left by decoding the answer is collected before the clock starts.
const browser = await spustiChromium(['--js-flags=--expose-gc']);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
try {
  const prvy = [];
  const znova = [];
  for (let k = 0; k < OPAKOVANI; k++) {
    const o = await otvor(
      browser,
      server.adresa,
      { stav: { ok: PRIHLASENY }, relacie: { cakaj: true }, otvorene_plochy: { ok: [] }, zariadenia: { ok: [] } },
      { hodiny: false },
    );
    await o.page.getByRole('heading', { name: 'Posledné relácie' }).waitFor();
    await o.page.waitForFunction(() => window.__most.volania.some((v) => v.name === 'relacie'));
    // Times from the bridge's answer to the updated document, laid out (offsetHeight forces
    // the layout that the next frame would do). The records are decoded before the clock
    // starts: that is the bridge's work, the same for any page.
    const meraj = (json, kluc) =>
      o.page.evaluate(
        async ([json, kluc]) => {
          const zoznam = JSON.parse(json);
          globalThis.gc?.();
          const hop = () =>
            new Promise((r) => {
              const kanal = new MessageChannel();
              kanal.port1.onmessage = r;
              kanal.port2.postMessage(0);
            });
          const t0 = performance.now();
          window.__most.uvolni('relacie', { hodnota: zoznam });
          await hop();
          const t1 = performance.now();
          void document.body.offsetHeight;
          const t2 = performance.now();
          const riadok = document.getElementById(`relacia-${kluc}`)?.closest('[role=listitem]');
          return {
            dom: t1 - t0,
            sLayoutom: t2 - t0,
            riadkov: document.querySelectorAll('section[aria-labelledby=nadpis-relacie] [role=listitem]').length,
            odznak: riadok?.querySelector('.odznak')?.textContent,
          };
        },
        [json, kluc],
      );
    const a = await meraj(JSON.stringify(relacie), relacie[2500].id);
    if (a.riadkov !== POCET) throw new Error(`first render: ${a.riadkov} rows`);
    prvy.push(a);

    // One record changes: the ended session's reason turns its badge to "ukončil klient".
    const zmenene = relacie.map((r) => ({ ...r }));
    zmenene[2500] = { ...zmenene[2500], dovod: 'klient neodpovedá', potvrdene_at: zmenene[2500].potvrdene_at ?? pecat(teraz, 1) };
    await o.nastav('relacie', { cakaj: true });
    await o.page.getByRole('button', { name: 'Obnoviť' }).click();
    await o.page.waitForFunction(() => window.__most.volania.filter((v) => v.name === 'relacie').length === 2);
    const b = await meraj(JSON.stringify(zmenene), zmenene[2500].id);
    if (b.riadkov !== POCET || b.odznak !== 'ukončil klient') throw new Error(`re-render: ${JSON.stringify(b)}`);
    znova.push(b);
    await o.zavri();
  }
  // Decoding 5 000 records from the bridge's JSON is part of every refresh, on top of the render.
  const o = await otvor(browser, server.adresa, { stav: { ok: PRIHLASENY } }, { hodiny: false });
  const dekodovanie = await o.page.evaluate((json) => {
    const t0 = performance.now();
    for (let i = 0; i < 5; i++) JSON.parse(json);
    return (performance.now() - t0) / 5;
  }, JSON.stringify(relacie));
  await o.zavri();

  const f = (x) => `${x.toFixed(1)} ms`;
  console.log(`Chromium ${browser.version()}, ${POCET} session records, median of ${OPAKOVANI} runs`);
  console.log(`  first render:               ${f(median(prvy.map((x) => x.dom)))} (with layout ${f(median(prvy.map((x) => x.sLayoutom)))})`);
  console.log(`  re-render, one record new:  ${f(median(znova.map((x) => x.dom)))} (with layout ${f(median(znova.map((x) => x.sLayoutom)))})`);
  console.log(`  decoding the answer's JSON (before either): ${f(dekodovanie)}`);
  console.log(`Bundle ui/dist: ${surove} B, gzip ${zbalene} B (${(zbalene / 1024).toFixed(1)} KiB)`);
  for (const r of riadky) console.log(r);
} finally {
  await browser.close();
  await server.zavri();
}
