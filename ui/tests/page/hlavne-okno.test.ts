import { describe, expect, inject, it } from 'vitest';
import type { Page } from 'playwright-core';
import { ODHLASENY, PREDVOLENA_INSTANCIA, PRIHLASENY, pecat } from './harness.mjs';
import { stranky } from './stranky';

const CAS = Date.UTC(2025, 2, 4, 14, 0, 0);
// The page's clock stands at CAS + 1 s (see otvor).
const TERAZ = CAS + 1000;

const otvorStranku = stranky({ cas: CAS });

const zaklad = (odpovede: Record<string, unknown> = {}) => ({
  stav: { ok: PRIHLASENY },
  relacie: { ok: [] },
  otvorene_plochy: { ok: [] },
  zariadenia: { ok: [] },
  zavri_skoncene: { ok: null },
  ...odpovede,
});

const stranka = otvorStranku;

const text = (page: Page, selektor: string) => page.locator(selektor).allInnerTexts();
// The lines stay in the document (live regions) and are only hidden while empty, which
// role queries would skip.
const alert = (page: Page) => page.locator('[role=alert]').first().textContent();
const status = (page: Page) => page.locator('[role=status]').first().textContent();
const bezAktualizacii = async (o: { mena: () => Promise<string[]> }) =>
  (await o.mena()).filter((n) => !n.startsWith('aktualizacia_'));

describe('document and cards', () => {
  it('is one document with one script and one style sheet, fetching only its own files', async () => {
    const o = await stranka(zaklad());
    const { page } = o;
    await page.getByRole('heading', { name: 'Pripojiť sa ku klientovi' }).waitFor();
    expect(
      await page.evaluate(() => ({
        lang: document.documentElement.lang,
        title: document.title,
        mounts: document.querySelectorAll('#app').length,
        scripts: [...document.scripts].map((s) => s.getAttribute('src')),
        styles: [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => l.getAttribute('href')),
        resources: performance.getEntriesByType('resource').map((e) => e.name),
      })),
    ).toMatchObject({
      lang: 'sk',
      title: 'Tarvel Rivivod',
      mounts: 1,
      scripts: [expect.stringMatching(/^\.\/assets\/[^/]+\.js$/)],
      styles: [expect.stringMatching(/^\.\/assets\/[^/]+\.css$/)],
    });
    const zdroje = await page.evaluate(() => performance.getEntriesByType('resource').map((e) => e.name));
    for (const z of zdroje) expect(z.startsWith(inject('adresa'))).toBe(true);
  });

  it.each([
    {
      nazov: 'signed out: the sign-in card',
      stav: ODHLASENY,
      nadpisy: ['Prihlásenie účtom Rurodev'],
      podnadpis: 'Vzdialená podpora kódom — strana technika',
      tlacidla: ['Prihlásiť sa', 'Skontrolovať aktualizácie', 'Denník'],
    },
    {
      nazov: 'signed in: the connect card and the sessions',
      stav: PRIHLASENY,
      nadpisy: ['Pripojiť sa ku klientovi', 'Posledné relácie'],
      podnadpis: 'Jana Kováčová · Brenvik',
      tlacidla: ['Odhlásiť', 'Pripojiť sa', 'Obnoviť', 'Skontrolovať aktualizácie', 'Denník'],
    },
  ])('$nazov', async ({ stav, nadpisy, podnadpis, tlacidla }) => {
    const { page } = await stranka(zaklad({ stav: { ok: stav } }));
    await page.getByRole('heading', { name: nadpisy[0] }).waitFor();
    expect(await text(page, 'h1')).toEqual(['Tarvel Rivivod']);
    expect(await text(page, 'h2')).toEqual(nadpisy);
    expect(await text(page, '.podnadpis')).toEqual([podnadpis]);
    expect(await page.getByRole('button').allInnerTexts()).toEqual(tlacidla);
    expect(await text(page, '.paticka span')).toEqual(['Tarvel Rivivod 0.2.2 · Brenvik']);
    if (stav.prihlaseny) {
      expect(await page.getByText('Zatiaľ žiadna relácia.').isVisible()).toBe(true);
      // The ID field takes the focus as soon as the card is there.
      expect(await page.evaluate(() => document.activeElement?.getAttribute('placeholder'))).toBe('123 456 789');
      expect(await page.getByLabel('Jednorazový kód').getAttribute('placeholder')).toBe('123 456');
    } else {
      const pole = page.getByLabel('Inštancia Rurodev');
      expect(await pole.inputValue()).toBe(PRIHLASENY.instancia);
      // The build's default instance, not a fixed text and not the saved address.
      expect(await pole.getAttribute('placeholder')).toBe(PREDVOLENA_INSTANCIA);
      expect(PREDVOLENA_INSTANCIA).not.toBe(PRIHLASENY.instancia);
    }
  });

  it('shows neither card before the status is known', async () => {
    const o = await stranka(zaklad({ stav: { cakaj: true } }));
    await o.usadSa();
    expect(await text(o.page, 'h2')).toEqual([]);
    await o.uvolni('stav', { ok: ODHLASENY });
    await o.page.getByRole('heading', { name: 'Prihlásenie účtom Rurodev' }).waitFor();
  });
});

describe('sign-in', () => {
  it('opens the sign-in window by button and by Enter, busy meanwhile', async () => {
    const o = await stranka(zaklad({ stav: { ok: ODHLASENY }, prihlas: { cakaj: true } }));
    const { page } = o;
    const pole = page.getByLabel('Inštancia Rurodev');
    await pole.fill('https://ina.rurodev.example');
    await page.getByRole('button', { name: 'Prihlásiť sa' }).click();
    const tlacidlo = page.locator('form button');
    await expect.poll(() => tlacidlo.innerText()).toBe('Otváram…');
    expect(await tlacidlo.isDisabled()).toBe(true);
    await o.uvolni('prihlas', { ok: null });
    await expect.poll(() => status(page)).toBe('Prihlás sa v otvorenom okne a potvrď „Povoliť“.');
    expect(await tlacidlo.isEnabled()).toBe(true);

    await o.nastav('prihlas', { chyba: 'Adresa inštancie nie je platná' });
    await pole.press('Enter');
    await expect.poll(() => alert(page)).toBe('Adresa inštancie nie je platná');
    expect(await status(page)).toBe('');
    const volania = (await o.volania()).filter((v) => v.name === 'prihlas');
    expect(volania.map((v) => v.args)).toEqual([
      { instancia: 'https://ina.rurodev.example' },
      { instancia: 'https://ina.rurodev.example' },
    ]);
  });

  it('follows the sign-in outcome events', async () => {
    const o = await stranka(zaklad({ stav: { ok: ODHLASENY }, prihlas: { cakaj: true } }));
    const { page } = o;
    await page.getByRole('button', { name: 'Prihlásiť sa' }).click();
    await o.posli('prihlasenie_chyba', 'Prihlásenie zamietnuté: access_denied');
    await expect.poll(() => alert(page)).toBe('Prihlásenie zamietnuté: access_denied');
    expect(await page.locator('form button').innerText()).toBe('Prihlásiť sa');
    await o.posli('prihlasenie_hotove');
    await expect.poll(() => status(page)).toBe('Prihlásenie hotové.');
    expect(await alert(page)).toBe('');
    await o.nastav('stav', { ok: PRIHLASENY });
    await o.posli('stav');
    await page.getByRole('heading', { name: 'Pripojiť sa ku klientovi' }).waitFor();
  });

  it('signs out from the header', async () => {
    const o = await stranka(zaklad({ odhlas: { ok: null } }));
    const { page } = o;
    await page.getByRole('button', { name: 'Odhlásiť' }).click();
    await o.nastav('stav', { ok: ODHLASENY });
    await o.posli('stav');
    await page.getByRole('heading', { name: 'Prihlásenie účtom Rurodev' }).waitFor();
    expect(await o.mena()).toContain('odhlas');
    expect(await page.getByRole('button', { name: 'Odhlásiť' }).count()).toBe(0);
  });
});

describe('connecting by ID and code', () => {
  it('keeps the fields in display form and connects only at 9 and 6 digits', async () => {
    const o = await stranka(zaklad({ pripoj: { cakaj: true } }));
    const { page } = o;
    const id = page.getByLabel('ID klienta');
    const kod = page.getByLabel('Jednorazový kód');
    const pripojit = page.locator('form button');
    await id.pressSequentially('12-34 56 7890');
    expect(await id.inputValue()).toBe('123 456 789');
    await kod.pressSequentially('1234');
    expect(await kod.inputValue()).toBe('123 4');
    await kod.press('End');
    await kod.pressSequentially('5');
    expect(await pripojit.isDisabled()).toBe(true);
    await kod.press('Enter');
    await id.press('Enter');
    await o.usadSa();
    expect(await o.mena()).not.toContain('pripoj');

    await kod.press('End');
    await kod.pressSequentially('6');
    expect(await pripojit.isEnabled()).toBe(true);
    await kod.press('Enter');
    await expect.poll(() => pripojit.innerText()).toBe('Pripájam…');
    expect(await pripojit.isDisabled()).toBe(true);
    await o.uvolni('pripoj', { ok: { zariadenie: 'Kiosk Trnava', plati: null, signal: false, okno: 'plocha-123456789' } });
    await expect
      .poll(() => status(page))
      .toBe(
        'Relácia otvorená — Kiosk Trnava. Klient teraz vidí žiadosť o povolenie; kým ju nepovolí, obraz ani ovládanie nejdú. (Klient nie je na signáli — pripojí sa pri najbližšom polli, do 5 s.)',
      );
    expect([await id.inputValue(), await kod.inputValue()]).toEqual(['123 456 789', '']);
    const volania = await o.volania();
    expect(volania.find((v) => v.name === 'pripoj')?.args).toEqual({ id: '123 456 789', kod: '123 456' });
    // The new session is fetched right after the connect.
    expect(volania.slice(volania.findIndex((v) => v.name === 'pripoj')).map((v) => v.name)).toEqual([
      'pripoj',
      'relacie',
      'otvorene_plochy',
      'zariadenia',
    ]);
  });

  it('keeps the caret at its digit when editing inside the number', async () => {
    const { page } = await stranka(zaklad());
    const id = page.getByLabel('ID klienta');
    await id.fill('123456789');
    await id.evaluate((el: HTMLInputElement) => el.setSelectionRange(5, 5));
    await id.press('Backspace');
    expect(await id.inputValue()).toBe('123 567 89');
    await id.press('9');
    expect(await id.inputValue()).toBe('123 956 789');
  });

  it('shows a rejected connect unchanged', async () => {
    const o = await stranka(zaklad({ pripoj: { chyba: 'Pripojenie sa nepodarilo: Kód už neplatí' } }));
    const { page } = o;
    await page.getByLabel('ID klienta').fill('123456789');
    await page.getByLabel('Jednorazový kód').fill('123456');
    await page.getByRole('button', { name: 'Pripojiť sa' }).click();
    await expect.poll(() => alert(page)).toBe('Pripojenie sa nepodarilo: Kód už neplatí');
    expect(await page.getByLabel('Jednorazový kód').inputValue()).toBe('123 456');
  });
});

describe('sessions', () => {
  const KONIEC = pecat(TERAZ, 5);
  const POTVRDENE = pecat(TERAZ, 50);
  const RELACIE = [
    { id: 16, podpora_id: '100000001', zariadenie: 'Kiosk A', videzed: 'Jana', zaciatok: pecat(TERAZ, 59.6), potvrdene_at: POTVRDENE, vlastna: true },
    { id: 15, podpora_id: '100000002', zariadenie: null, kto: 'jana@b', zaciatok: pecat(TERAZ, 12), potvrdene_at: POTVRDENE, vlastna: true },
    { id: 14, podpora_id: '100000003', zariadenie: 'Tablet', videzed: 'Peter', zaciatok: pecat(TERAZ, 30), potvrdene_at: POTVRDENE, vlastna: false },
    { id: 13, podpora_id: '100000004', zariadenie: 'Kiosk B', zaciatok: pecat(TERAZ, -3), potvrdene_at: null, vlastna: true },
    { id: 12, podpora_id: '100000005', zariadenie: 'Kiosk C', videzed: 'Jana', zaciatok: pecat(TERAZ, 95), koniec: KONIEC, potvrdene_at: POTVRDENE, dovod: 'obsluha ukončila', vlastna: true },
    { id: 11, podpora_id: '100000006', zariadenie: 'Kiosk D', videzed: 'Jana', zaciatok: pecat(TERAZ, 20), koniec: KONIEC, potvrdene_at: null, vlastna: true },
  ];

  it('labels every row and offers only the buttons its state allows', async () => {
    const { page } = await stranka(zaklad({ relacie: { ok: RELACIE }, otvorene_plochy: { ok: ['100000001'] } }));
    const riadky = page.locator('section[aria-labelledby=nadpis-relacie]').getByRole('listitem');
    await expect.poll(() => riadky.count()).toBe(6);
    const obsah = await riadky.evaluateAll((li) =>
      li.map((l) => ({
        id: l.querySelector('.meno')!.textContent,
        odznak: `${l.querySelector('.odznak')!.textContent} ${l.querySelector('.odznak')!.className.replace(/svelte-\S+/, '').trim()}`,
        riadok: l.querySelector('.popis')!.textContent!.replace(/[\u00a0\u202f]/g, ' '),
        tlacidla: [...l.querySelectorAll('button')].map((b) => b.textContent),
      })),
    );
    expect(obsah).toEqual([
      { id: '100 000 001', odznak: 'beží odznak on', riadok: 'Kiosk A · Jana · 4. 3. 14:00 · 1 h 0 min', tlacidla: ['Prejsť do okna', 'Ukončiť'] },
      { id: '100 000 002', odznak: 'beží odznak on', riadok: '— · jana@b · 4. 3. 14:48 · 12 min', tlacidla: ['Znova pripojiť', 'Ukončiť'] },
      { id: '100 000 003', odznak: 'beží odznak on', riadok: 'Tablet · Peter · 4. 3. 14:30 · 30 min', tlacidla: ['Ukončiť'] },
      { id: '100 000 004', odznak: 'čaká na povolenie odznak on', riadok: 'Kiosk B · — · 4. 3. 15:03 · 0 min', tlacidla: ['Ukončiť'] },
      { id: '100 000 005', odznak: 'ukončil klient odznak', riadok: 'Kiosk C · Jana · 4. 3. 13:25 · 1 h 30 min · obsluha ukončila', tlacidla: [] },
      { id: '100 000 006', odznak: 'nepovolená odznak warn', riadok: 'Kiosk D · Jana · 4. 3. 14:40 · 15 min', tlacidla: [] },
    ]);
  });

  it('ends and reopens sessions by their client ID', async () => {
    const o = await stranka(
      zaklad({ relacie: { ok: RELACIE }, ukonci: { ok: null }, znova: { ok: { zariadenie: null, signal: true, okno: 'plocha-100000002' } } }),
    );
    const { page } = o;
    const riadok = (id: string) => page.getByRole('listitem').filter({ hasText: id });
    await riadok('100 000 003').getByRole('button', { name: 'Ukončiť' }).click();
    await riadok('100 000 002').getByRole('button', { name: 'Znova pripojiť' }).click();
    await expect
      .poll(() => status(page))
      .toBe('Okno plochy otvorené znova (ID 100 000 002) — relácia beží ďalej bez nového kódu.');
    const volania = await o.volania();
    expect(volania.filter((v) => v.name === 'ukonci' || v.name === 'znova')).toEqual([
      { name: 'ukonci', args: { id: '100000003' } },
      { name: 'znova', args: { id: '100000002' } },
    ]);
    // Each of the two refreshed the list.
    expect(volania.filter((v) => v.name === 'relacie').length).toBe(3);
  });

  it('closes the windows of ended sessions with their reasons', async () => {
    const o = await stranka(
      zaklad({
        relacie: {
          ok: [
            { id: 5, podpora_id: '111111111', zaciatok: pecat(TERAZ, 30), koniec: pecat(TERAZ, 1), potvrdene_at: POTVRDENE, dovod: 'obsluha ukončila' },
            { id: 4, podpora_id: '222222222', zaciatok: pecat(TERAZ, 30), koniec: pecat(TERAZ, 1), potvrdene_at: POTVRDENE, dovod: null },
            { id: 3, podpora_id: '333333333', zaciatok: pecat(TERAZ, 3), potvrdene_at: POTVRDENE },
            // An older record of a running ID does not count.
            { id: 2, podpora_id: '333333333', zaciatok: pecat(TERAZ, 60), koniec: pecat(TERAZ, 40), dovod: 'stará' },
          ],
        },
        otvorene_plochy: { ok: ['333333333', '222222222', '111111111'] },
      }),
    );
    await expect
      .poll(() => bezAktualizacii(o))
      .toEqual(['stav', 'relacie', 'otvorene_plochy', 'zavri_skoncene', 'zariadenia']);
    expect((await o.volania()).find((v) => v.name === 'zavri_skoncene')?.args).toEqual({
      skoncene: [
        ['222222222', 'relácia skončila'],
        ['111111111', 'obsluha ukončila'],
      ],
    });
  });

  it('turns back to the sign-in card when a refresh fails for an expired sign-in', async () => {
    const o = await stranka(zaklad());
    const { page } = o;
    await o.nastav('relacie', { chyba: 'Prihlásenie už neplatí — prihlás sa znova' });
    await o.nastav('stav', { ok: ODHLASENY });
    await page.getByRole('button', { name: 'Obnoviť' }).click();
    await expect.poll(() => alert(page)).toBe('Prihlásenie už neplatí — prihlás sa znova');
    await page.getByRole('heading', { name: 'Prihlásenie účtom Rurodev' }).waitFor();
  });

  it('shows the refresh running on its button', async () => {
    const o = await stranka(zaklad());
    const { page } = o;
    await o.nastav('relacie', { cakaj: true });
    const obnovit = page.getByRole('button', { name: 'Obnoviť' });
    await obnovit.click();
    const tlacidlo = page.locator('.hlava-karty button');
    await expect.poll(() => tlacidlo.innerText()).toBe('Načítavam…');
    expect(await tlacidlo.isDisabled()).toBe(true);
    await o.uvolni('relacie', { ok: [] });
    await expect.poll(() => tlacidlo.innerText()).toBe('Obnoviť');
  });

  it.each([
    [{ id: '123456789', dovod: 'Klient ukončil reláciu' }, 'Klient ukončil reláciu (ID 123 456 789). Klient ukončil reláciu'],
    [{ id: '123456789', dovod: 'zariadenie NEODPOVEDÁ' }, 'Klient ukončil reláciu (ID 123 456 789). zariadenie NEODPOVEDÁ'],
    [{ id: '123456789', dovod: 'relácia skončila' }, 'Relácia skončila (ID 123 456 789). relácia skončila'],
    [{ id: '123456789', dovod: '' }, ''],
  ])('a closed desktop window %j', async (payload, info) => {
    const o = await stranka(zaklad());
    const { page } = o;
    await o.posli('plocha_zavreta', { id: '987654321', dovod: 'technik zavrel okno' });
    await expect.poll(() => status(page)).toBe('Relácia skončila (ID 987 654 321). technik zavrel okno');
    const pred = (await bezAktualizacii(o)).length;
    await o.posli('plocha_zavreta', payload);
    await expect.poll(() => status(page)).toBe(info);
    expect(await page.locator('[role=status]').isVisible()).toBe(info !== '');
    await expect.poll(async () => (await bezAktualizacii(o)).slice(pred)).toEqual(['relacie', 'otvorene_plochy', 'zariadenia']);
  });

  it.each([
    ['no desktop window: every third tick', [], [0, 0, 1, 1, 1, 2]],
    ['a desktop window open: every tick', ['123456789'], [1, 2, 3, 4, 5, 6]],
  ])('polls on the 5 s timer — %s', async (_, okna, pocty) => {
    const o = await stranka(zaklad({ otvorene_plochy: { ok: okna } }));
    await expect.poll(() => o.mena()).toContain('zariadenia');
    const zaklad0 = (await o.mena()).filter((n) => n === 'relacie').length;
    const videne = [];
    for (let i = 0; i < pocty.length; i++) {
      await o.page.clock.runFor(5000);
      await o.usadSa();
      videne.push((await o.mena()).filter((n) => n === 'relacie').length - zaklad0);
    }
    expect(videne).toEqual(pocty);
  });
});

describe('devices', () => {
  const ZARIADENIA = [
    { id: 41, podpora_id: '111222333', zariadenie: 'Kiosk Bratislava', online: true, relacia: null, rozsah: 'firma', firma: 'Brenvik', vlastny: false, posledne_at: '2025-03-04 13:05:09', smie_pripojit: true },
    { id: 42, podpora_id: '222333444', zariadenie: 'Kiosk Žilina', online: true, relacia: 77, relacia_videzed: 'Peter', rozsah: 'technik', vlastny: true, smie_pripojit: true },
    { id: 43, podpora_id: '444555666', zariadenie: null, online: false, relacia: null, rozsah: 'technik', vlastny: false, videzed: 'Ján', smie_pripojit: false },
  ];

  it('lists devices with their badges, scopes and the buttons allowed', async () => {
    const { page } = await stranka(zaklad({ zariadenia: { ok: ZARIADENIA } }));
    const riadky = page.locator('section[aria-labelledby=nadpis-zariadenia]').getByRole('listitem');
    await expect.poll(() => riadky.count()).toBe(3);
    const obsah = await riadky.evaluateAll((li) =>
      li.map((l) => ({
        meno: l.querySelector('.meno')!.textContent,
        odznak: l.querySelector('.odznak')!.textContent,
        rozsah: l.querySelector('.popis')!.textContent!.replace(/[\u00a0\u202f]/g, ' '),
        tlacidla: [...l.querySelectorAll('button')].map((b) => `${b.textContent}${b.disabled ? ' (nedá sa)' : ''}`),
      })),
    );
    expect(obsah).toEqual([
      { meno: 'Kiosk Bratislava', odznak: 'online', rozsah: 'ID 111 222 333 · celá firma Brenvik · naposledy 4. 3. 14:05', tlacidla: ['Pripojiť', 'Zrušiť prístup'] },
      { meno: 'Kiosk Žilina', odznak: 'relácia: Peter', rozsah: 'ID 222 333 444 · len ty', tlacidla: ['Pripojiť (nedá sa)', 'Zrušiť prístup'] },
      { meno: '—', odznak: 'offline', rozsah: 'ID 444 555 666 · videzed Ján', tlacidla: ['Zrušiť prístup'] },
    ]);
    expect(await text(page, 'h2')).toEqual(['Pripojiť sa ku klientovi', 'Moje zariadenia', 'Posledné relácie']);
  });

  it('connects without a code and revokes access', async () => {
    const o = await stranka(
      zaklad({ zariadenia: { ok: ZARIADENIA }, pripoj_trvaly: { cakaj: true }, zrus_trvaly: { ok: { ok: true } } }),
    );
    const { page } = o;
    const prvy = page.getByRole('listitem').filter({ hasText: 'Kiosk Bratislava' });
    await prvy.getByRole('button', { name: 'Pripojiť' }).click();
    // Busy: no second connection, to this device or another one, until the first answers.
    await expect.poll(() => prvy.getByRole('button', { name: 'Pripojiť' }).isDisabled()).toBe(true);
    expect(await page.locator('form button').isDisabled()).toBe(true);
    await o.uvolni('pripoj_trvaly', { ok: { zariadenie: 'Kiosk Bratislava', signal: false, okno: 'plocha-111222333' } });
    await expect
      .poll(() => status(page))
      .toBe(
        'Pripájam sa na Kiosk Bratislava bez kódu — na počítači klienta bude svietiť pruh „Pripojený technik“. (Tarvel nie je práve na signáli — počkaj do 30 s, alebo je počítač vypnutý.)',
      );
    await page.getByRole('listitem').filter({ hasText: '444 555 666' }).getByRole('button', { name: 'Zrušiť prístup' }).click();
    await expect.poll(() => status(page)).toBe('Trvalý prístup k 444 555 666 zrušený.');
    const volania = (await o.volania()).filter((v) => v.name === 'pripoj_trvaly' || v.name === 'zrus_trvaly');
    expect(volania).toEqual([
      { name: 'pripoj_trvaly', args: { tid: 41, id: '111222333' } },
      { name: 'zrus_trvaly', args: { tid: 43 } },
    ]);
  });
});

describe('footer', () => {
  it('shows and hides the journal and asks for an update check', async () => {
    const o = await stranka(
      zaklad({ dennik_posledne: { ok: '1741096800 relácia: otvorené okno pre ID 123456789\n1741096900 relácia: okno zavreté' } }),
    );
    const { page } = o;
    await page.getByRole('button', { name: 'Denník' }).click();
    const dennik = page.locator('pre');
    await expect.poll(() => dennik.innerText()).toContain('relácia: okno zavreté');
    expect(await page.getByRole('button', { name: 'Skryť denník' }).getAttribute('aria-expanded')).toBe('true');
    await page.getByRole('button', { name: 'Skryť denník' }).click();
    await expect.poll(() => dennik.count()).toBe(0);
    expect((await o.mena()).filter((n) => n === 'dennik_posledne')).toHaveLength(1);

    await page.getByRole('button', { name: 'Skontrolovať aktualizácie' }).click();
    // The answer is ignored, a rejection too: the update dialog follows its own event.
    await expect.poll(async () => (await o.mena()).includes('aktualizacia_skontroluj')).toBe(true);
    expect(await alert(page)).toBe('');
  });
});

describe('layout and access', () => {
  it.each([
    [480, 'stacked'],
    [760, 'side by side'],
  ])('at %i px the number fields are %s and nothing scrolls sideways', async (sirka, rozlozenie) => {
    const { page } = await stranka(zaklad(), { viewport: { width: sirka, height: 800 } });
    const id = (await page.getByLabel('ID klienta').boundingBox())!;
    const kod = (await page.getByLabel('Jednorazový kód').boundingBox())!;
    if (rozlozenie === 'stacked') {
      expect(kod.y).toBeGreaterThan(id.y + id.height);
      expect(Math.abs(kod.width - id.width)).toBeLessThan(1);
    } else {
      expect(kod.y).toBe(id.y);
      expect(id.width / kod.width).toBeCloseTo(1.5, 1);
    }
    const sirky = await page.evaluate(() => ({
      stlpec: document.querySelector('main')!.getBoundingClientRect().width,
      dokument: document.documentElement.scrollWidth,
    }));
    expect(sirky.stlpec).toBeLessThanOrEqual(720);
    expect(sirky.dokument).toBeLessThanOrEqual(sirka);
  });

  it.each([
    ['light', 'rgb(244, 245, 250)', 'rgb(29, 34, 51)', 'rgb(196, 49, 43)'],
    ['dark', 'rgb(20, 23, 36)', 'rgb(232, 234, 242)', 'rgb(255, 138, 128)'],
  ] as const)('%s palette', async (schema, pozadie, textFarba, chyba) => {
    const o = await stranka(zaklad({ relacie: { chyba: 'Server neodpovedá: timeout' } }), { colorScheme: schema });
    await expect.poll(() => alert(o.page)).toBe('Server neodpovedá: timeout');
    const farby = await o.page.evaluate(() => ({
      pozadie: getComputedStyle(document.body).backgroundColor,
      text: getComputedStyle(document.body).color,
      chyba: getComputedStyle(document.querySelector('[role=alert]')!).color,
      vaha: getComputedStyle(document.querySelector('[role=alert]')!).fontWeight,
    }));
    expect(farby).toEqual({ pozadie, text: textFarba, chyba, vaha: '700' });
  });

  it('reaches every control by keyboard with a visible focus ring', async () => {
    const RELACIA = { id: 1, podpora_id: '123456789', zaciatok: pecat(TERAZ, 3), potvrdene_at: pecat(TERAZ, 2), vlastna: true };
    const { page } = await stranka(zaklad({ relacie: { ok: [RELACIA] } }));
    await page.getByRole('button', { name: 'Znova pripojiť' }).waitFor();
    const videne: string[] = [];
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press('Tab');
      const fokus = await page.evaluate(() => {
        const el = document.activeElement as HTMLElement;
        const s = getComputedStyle(el);
        return {
          meno: el.tagName === 'INPUT' ? el.getAttribute('placeholder') : el.textContent?.trim(),
          prstenec: s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 2,
        };
      });
      expect(fokus.prstenec, `focus ring on ${fokus.meno}`).toBe(true);
      videne.push(fokus.meno ?? '');
    }
    // The ID field has the focus at the start; Tab goes on from there, and back before it.
    expect(videne).toEqual(['123 456', 'Obnoviť', 'Znova pripojiť', 'Ukončiť', 'Skontrolovať aktualizácie', 'Denník']);
    await page.getByLabel('ID klienta').focus();
    await page.keyboard.press('Shift+Tab');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Odhlásiť');
  });
});
