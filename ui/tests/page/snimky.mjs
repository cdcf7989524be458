// Screenshots of the main states for a look by eye: light and dark, narrow and wide.
// Usage: npm run snimky [-- folder]   (default /tmp/ui-shots)
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { ODHLASENY, PRIHLASENY, otvor, pecat, spustiChromium, spustiServer, zostav } from './harness.mjs';

const ciel = path.resolve(process.argv[2] ?? '/tmp/ui-shots');
const CAS = Date.UTC(2025, 2, 4, 14, 0, 0);
const TERAZ = CAS + 1000;

const RELACIE = [
  { id: 6, podpora_id: '481203957', zariadenie: 'Kiosk Hlavná stanica', videzed: 'Jana', zaciatok: pecat(TERAZ, 64), potvrdene_at: pecat(TERAZ, 63), vlastna: true },
  { id: 5, podpora_id: '902114830', zariadenie: 'Tablet sklad', kto: 'peter@brenvik.example', zaciatok: pecat(TERAZ, 2), vlastna: true },
  { id: 4, podpora_id: '310556021', zariadenie: 'Kiosk Aupark', videzed: 'Peter', zaciatok: pecat(TERAZ, 18), potvrdene_at: pecat(TERAZ, 17), vlastna: false },
  { id: 3, podpora_id: '777120045', zariadenie: 'Pokladňa 2', videzed: 'Jana', zaciatok: pecat(TERAZ, 190), koniec: pecat(TERAZ, 150), potvrdene_at: pecat(TERAZ, 189), dovod: 'obsluha ukončila reláciu na kiosku', vlastna: true },
  { id: 2, podpora_id: '555000111', zariadenie: null, videzed: 'Jana', zaciatok: pecat(TERAZ, 300), koniec: pecat(TERAZ, 290), potvrdene_at: null, dovod: null, vlastna: true },
];
const ZARIADENIA = [
  { id: 41, podpora_id: '111222333', zariadenie: 'Kiosk Bratislava – vstupná hala', online: true, relacia: null, rozsah: 'firma', firma: 'Brenvik', vlastny: false, posledne_at: pecat(TERAZ, 60 * 26), smie_pripojit: true },
  { id: 42, podpora_id: '222333444', zariadenie: 'Kiosk Žilina', online: true, relacia: 7, relacia_videzed: 'Peter', rozsah: 'technik', vlastny: true, smie_pripojit: true },
  { id: 43, podpora_id: '444555666', zariadenie: null, online: false, relacia: null, rozsah: 'technik', vlastny: false, videzed: 'Ján', smie_pripojit: false },
];
const AKT = {
  faza: 'nic', ukaz: false, aktualna: '0.2.2', verzia: '0.3.0', poznamky: '', datum: '2025-03-04T09:00:00Z',
  dolezita: false, percent: 0, chyba: '', kanal: 'stabilny', aktualizovane_na: '', aktualizovane_poznamky: '', relacia: false,
};
const POZNAMKY = 'Bezpečnejšie prihlásenie a opravy pripojenia.\n- oprava úniku tokenu v denníku\n- rýchlejšie otvorenie okna plochy\n* menej výpadkov na slabej sieti';

const zaklad = { stav: { ok: PRIHLASENY }, relacie: { ok: RELACIE }, otvorene_plochy: { ok: ['481203957'] }, zariadenia: { ok: ZARIADENIA }, zavri_skoncene: { ok: null } };

const STAVY = {
  prihlasenie: { odpovede: { ...zaklad, stav: { ok: ODHLASENY }, prihlas: { ok: null } }, potom: async (page) => page.getByRole('button', { name: 'Prihlásiť sa' }).click() },
  hlavne: {
    odpovede: { ...zaklad, dennik_posledne: { ok: '1741096800 relácia: otvorené okno pre ID 481203957\n1741097100 prihlásenie: hotové\n1741097400 relácia: okno 777120045 zavreté (obsluha ukončila reláciu na kiosku)' } },
    potom: async (page, o) => {
      await page.getByRole('button', { name: 'Denník' }).click();
      await page.getByLabel('ID klienta').pressSequentially('12345678');
      await page.getByLabel('Jednorazový kód').pressSequentially('1234');
      await o.posli('plocha_zavreta', { id: '777120045', dovod: 'obsluha ukončila reláciu na kiosku' });
    },
  },
  chyba: { odpovede: { ...zaklad, relacie: { chyba: 'Zoznam relácií sa nenačítal (HTTP 502)' } } },
  ponuka: { odpovede: { ...zaklad, aktualizacia_stav: { ok: { ...AKT, faza: 'ponuka', ukaz: true, dolezita: true, poznamky: POZNAMKY, chyba: 'Sťahovanie zlyhalo: spojenie prerušené' } } } },
  hotovo: { odpovede: { ...zaklad, aktualizacia_stav: { ok: { ...AKT, aktualizovane_na: '0.3.0', aktualizovane_poznamky: POZNAMKY } } } },
  stahujem: { odpovede: { ...zaklad, aktualizacia_stav: { ok: { ...AKT, faza: 'stahujem', percent: 64 } } } },
};

const dir = await mkdtemp(path.join(tmpdir(), 'tarvel-ui-'));
await zostav(dir);
const server = await spustiServer(dir);
const browser = await spustiChromium();
await mkdir(ciel, { recursive: true });
try {
  for (const [meno, { odpovede, potom }] of Object.entries(STAVY)) {
    for (const schema of ['light', 'dark']) {
      for (const sirka of [480, 760]) {
        const o = await otvor(browser, server.adresa, odpovede, { cas: CAS, colorScheme: schema, viewport: { width: sirka, height: 900 } });
        await o.page.locator('h2').first().waitFor();
        await o.usadSa();
        if (potom) await potom(o.page, o);
        await o.usadSa();
        const subor = path.join(ciel, `${meno}-${schema}-${sirka}.png`);
        // A dialog covers the window, not the whole document: shoot what the window shows.
        const dialog = (await o.page.getByRole('dialog').count()) > 0;
        await o.page.screenshot({ path: subor, fullPage: !dialog });
        if (o.chyby.length) console.error(meno, o.chyby);
        await o.zavri();
        console.log(subor);
      }
    }
  }
} finally {
  await browser.close();
  await server.zavri();
  await rm(dir, { recursive: true, force: true });
}
