import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { PRIHLASENY } from './harness.mjs';
import { stranky } from './stranky';
import { snimka } from '../snimka';

const otvorStranku = stranky();

const PONUKA = snimka({
  faza: 'ponuka',
  ukaz: true,
  verzia: '0.3.0',
  datum: '2025-03-04T09:00:00Z',
  poznamky: 'Opravy pripojenia.\r\n- rýchlejší obraz\n\n* menej výpadkov',
});

async function stranka(aktualizacia: unknown, ine: Record<string, unknown> = {}, moznosti: Record<string, unknown> = {}) {
  return otvorStranku(
    {
      stav: { ok: PRIHLASENY },
      relacie: { ok: [] },
      otvorene_plochy: { ok: [] },
      zariadenia: { ok: [] },
      aktualizacia_stav: aktualizacia,
      ...ine,
    },
    moznosti,
  );
}

const dialog = (page: Page) => page.getByRole('dialog');

/** What the dialog shows: tag, heading, paragraphs, notes, buttons; null when absent. */
async function obsah(page: Page) {
  if ((await dialog(page).count()) === 0) return null;
  return dialog(page).evaluate((d) => ({
    stitok: d.querySelector('.stitok')?.textContent ?? null,
    nadpis: d.querySelector('h2')?.textContent,
    texty: [...d.querySelectorAll(':scope > p')].map((p) => p.textContent),
    poznamky: d.querySelector('.poznamky')
      ? {
          nadpis: d.querySelector('.poznamky h3')!.textContent,
          odseky: [...d.querySelectorAll('.poznamky p')].map((p) => p.textContent),
          body: [...d.querySelectorAll('.poznamky li')].map((p) => p.textContent),
        }
      : null,
    progres: d.querySelector('[role=progressbar]')?.getAttribute('aria-valuenow') ?? null,
    tlacidla: [...d.querySelectorAll('button')].map((b) => b.textContent),
  }));
}

// Lets the page load its status and the snapshot before something is judged absent.
async function nacitana(o: Awaited<ReturnType<typeof otvor>>) {
  await o.page.getByRole('heading', { name: 'Pripojiť sa ku klientovi' }).waitFor();
  await expect.poll(() => o.mena()).toContain('aktualizacia_stav');
  await o.usadSa();
}

describe('when the dialog shows', () => {
  it.each([
    ['the update subsystem is not there (the command rejects)', undefined],
    ['nothing to report', { ok: snimka({}) }],
    ['an offer not to be shown now', { ok: snimka({ ...PONUKA, ukaz: false }) }],
    ['an error not to be shown now', { ok: snimka({ faza: 'chyba', ukaz: false, chyba: 'Sťahovanie zlyhalo' }) }],
  ])('hidden: %s', async (_, odpoved) => {
    const o = await stranka(odpoved);
    await nacitana(o);
    expect(await obsah(o.page)).toBeNull();
    // The page stays usable: nothing covers it and the ID field has the focus.
    expect(await o.page.locator('.stranka').getAttribute('inert')).toBeNull();
    expect(await o.page.evaluate(() => document.activeElement?.getAttribute('placeholder'))).toBe('123 456 789');
  });

  it.each([
    [
      'completion report wins over an offer',
      snimka({ ...PONUKA, dolezita: true, aktualizovane_na: '0.2.3', aktualizovane_poznamky: 'Nový denník\n- rýchlejšie' }),
      {
        stitok: 'Hotovo',
        nadpis: 'Aktualizované na 0.2.3',
        texty: ['Tarvel Rivivod sa aktualizoval a beží ďalej. Prihlásenie aj nastavenia ostali.'],
        poznamky: { nadpis: 'Čo je nové', odseky: ['Nový denník'], body: ['rýchlejšie'] },
        progres: null,
        tlacidla: ['OK'],
      },
    ],
    [
      'checking',
      snimka({ faza: 'kontrolujem' }),
      { stitok: null, nadpis: 'Hľadám aktualizácie…', texty: [], poznamky: null, progres: null, tlacidla: [] },
    ],
    [
      'up to date on the test channel',
      snimka({ faza: 'aktualne', kanal: 'test' }),
      {
        stitok: null,
        nadpis: 'Máte najnovšiu verziu',
        texty: ['Tarvel Rivivod 0.2.2 · testovací kanál'],
        poznamky: null,
        progres: null,
        tlacidla: ['OK'],
      },
    ],
    [
      'downloading',
      snimka({ faza: 'stahujem', verzia: '0.3.0', percent: 42 }),
      {
        stitok: null,
        nadpis: 'Sťahujem verziu 0.3.0…',
        texty: ['42 % · podpis balíka sa overí pred inštaláciou'],
        poznamky: null,
        progres: '42',
        tlacidla: [],
      },
    ],
    [
      'installing',
      snimka({ faza: 'instalujem', verzia: '0.3.0', percent: 100 }),
      {
        stitok: null,
        nadpis: 'Inštalujem verziu 0.3.0…',
        texty: ['Tarvel Rivivod sa o chvíľu sám zavrie a spustí znova.'],
        poznamky: null,
        progres: '100',
        tlacidla: [],
      },
    ],
    [
      'waiting for the desktop session to end',
      snimka({ faza: 'caka_na_koniec', verzia: '0.3.0', relacia: true }),
      {
        stitok: null,
        nadpis: 'Verzia 0.3.0 je pripravená',
        texty: [
          'Máte otvorenú reláciu vzdialenej plochy. Aktualizácia sa nainštaluje až po zatvorení jej okna — reláciu nič nepreruší.',
        ],
        poznamky: null,
        progres: null,
        tlacidla: [],
      },
    ],
    [
      'an ordinary offer',
      PONUKA,
      {
        stitok: null,
        nadpis: 'Nová verzia 0.3.0',
        texty: ['Máte Tarvel Rivivod 0.2.2 · vydané 4. marca 2025'],
        poznamky: { nadpis: 'Čo je nové', odseky: ['Opravy pripojenia.'], body: ['rýchlejší obraz', 'menej výpadkov'] },
        progres: null,
        tlacidla: ['Aktualizovať teraz', 'Neskôr', 'Pripomenúť zajtra'],
      },
    ],
    [
      'an important offer with no date on the test channel',
      snimka({ ...PONUKA, dolezita: true, datum: 'čoskoro', kanal: 'test', poznamky: '' }),
      {
        stitok: 'Dôležitá bezpečnostná aktualizácia',
        nadpis: 'Nová verzia 0.3.0',
        texty: [
          'Máte Tarvel Rivivod 0.2.2 · testovací kanál',
          'Odporúčame aktualizovať hneď — trvá to menej ako minútu a appka sa sama spustí znova.',
        ],
        poznamky: null,
        progres: null,
        tlacidla: ['Aktualizovať teraz', 'Neskôr', 'Pripomenúť zajtra'],
      },
    ],
    [
      'a failed download',
      snimka({ ...PONUKA, faza: 'chyba', poznamky: '', chyba: 'Podpis balíka nesedí' }),
      {
        stitok: null,
        nadpis: 'Nová verzia 0.3.0',
        texty: ['Máte Tarvel Rivivod 0.2.2 · vydané 4. marca 2025', 'Podpis balíka nesedí'],
        poznamky: null,
        progres: null,
        tlacidla: ['Aktualizovať teraz', 'Neskôr', 'Pripomenúť zajtra', 'Skontrolovať znova'],
      },
    ],
  ])('shown: %s', async (_, s, ocakavane) => {
    const o = await stranka({ ok: s });
    await dialog(o.page).waitFor();
    expect(await obsah(o.page)).toEqual(ocakavane);
  });

  it('fills the bar to the percentage and frames an important release', async () => {
    const o = await stranka({ ok: snimka({ faza: 'stahujem', verzia: '0.3.0', percent: 25 }) });
    await dialog(o.page).waitFor();
    const miera = () =>
      o.page.evaluate(() => {
        const d = document.querySelector('[role=dialog]')!;
        const bar = d.querySelector('[role=progressbar]');
        return {
          vypln: bar ? Math.round((bar.firstElementChild!.clientWidth / bar.clientWidth) * 100) : null,
          ramik: getComputedStyle(d).borderTopColor,
        };
      });
    expect(await miera()).toEqual({ vypln: 25, ramik: 'rgba(0, 0, 0, 0)' });
    await o.nastav('aktualizacia_stav', { ok: snimka({ ...PONUKA, dolezita: true }) });
    await o.posli('aktualizacia');
    await expect.poll(miera).toEqual({ vypln: null, ramik: 'rgb(242, 107, 29)' });
  });
});

describe('following the update status', () => {
  it('reloads on every event, keeps the last snapshot when a reload fails', async () => {
    const o = await stranka({ ok: snimka({}) });
    await nacitana(o);
    expect(await obsah(o.page)).toBeNull();
    await o.nastav('aktualizacia_stav', { ok: snimka({ faza: 'kontrolujem' }) });
    await o.posli('aktualizacia', null);
    await expect.poll(async () => (await obsah(o.page))?.nadpis).toBe('Hľadám aktualizácie…');
    await o.nastav('aktualizacia_stav', { chyba: 'nedostupné' });
    await o.posli('aktualizacia', null);
    await o.usadSa();
    expect((await obsah(o.page))?.nadpis).toBe('Hľadám aktualizácie…');
    await o.nastav('aktualizacia_stav', { ok: snimka({ faza: 'aktualne' }) });
    await o.posli('aktualizacia', null);
    await expect.poll(async () => (await obsah(o.page))?.nadpis).toBe('Máte najnovšiu verziu');
  });

  it.each([
    ['Aktualizovať teraz', 'aktualizacia_teraz', {}],
    ['Neskôr', 'aktualizacia_odloz', { zajtra: false }],
    ['Pripomenúť zajtra', 'aktualizacia_odloz', { zajtra: true }],
    ['Skontrolovať znova', 'aktualizacia_skontroluj', {}],
  ])('"%s" calls %s %j, then reloads', async (tlacidlo, prikaz, args) => {
    const o = await stranka(
      { ok: snimka({ ...PONUKA, faza: 'chyba', chyba: 'Sťahovanie zlyhalo' }) },
      { aktualizacia_teraz: { ok: null }, aktualizacia_odloz: { ok: null }, aktualizacia_skontroluj: { ok: null } },
    );
    await dialog(o.page).getByRole('button', { name: tlacidlo, exact: true }).click();
    await expect.poll(async () => (await o.volania()).filter((v) => v.name.startsWith('aktualizacia_')).slice(-2)).toEqual([
      { name: prikaz, args },
      { name: 'aktualizacia_stav', args: {} },
    ]);
  });

  it('OK dismisses the report and gives the focus back to the page', async () => {
    const o = await stranka({ ok: snimka({ aktualizovane_na: '0.2.3' }) }, { aktualizacia_zavri: { ok: null } });
    await dialog(o.page).waitFor();
    await o.page.getByRole('heading', { name: 'Pripojiť sa ku klientovi' }).waitFor();
    await o.nastav('aktualizacia_stav', { ok: snimka({}) });
    await dialog(o.page).getByRole('button', { name: 'OK' }).click();
    await expect.poll(() => dialog(o.page).count()).toBe(0);
    expect((await o.mena()).filter((n) => n.startsWith('aktualizacia_')).slice(-2)).toEqual([
      'aktualizacia_zavri',
      'aktualizacia_stav',
    ]);
    await expect.poll(() => o.page.evaluate(() => document.activeElement?.getAttribute('placeholder'))).toBe('123 456 789');
  });

  it('shows a refused "update now" inside the dialog; other refusals stay silent', async () => {
    const o = await stranka(
      { ok: PONUKA },
      {
        aktualizacia_teraz: { chyba: 'Počas relácie vzdialenej podpory sa neaktualizuje. Ponuka sa ukáže znova po jej skončení.' },
        aktualizacia_odloz: { chyba: 'invalid args' },
      },
    );
    const d = dialog(o.page);
    await d.getByRole('button', { name: 'Aktualizovať teraz' }).click();
    await expect
      .poll(() => d.locator('[role=alert]').textContent())
      .toBe('Počas relácie vzdialenej podpory sa neaktualizuje. Ponuka sa ukáže znova po jej skončení.');
    await d.getByRole('button', { name: 'Neskôr' }).click();
    await expect.poll(() => d.locator('[role=alert]').count()).toBe(0);
    // The main page's error line is not the dialog's.
    expect(await o.page.locator('.stranka [role=alert]').textContent()).toBe('');
  });
});

describe('modal dialog', () => {
  it('is labelled by its heading, keeps the focus inside and ignores Escape', async () => {
    const o = await stranka({ ok: PONUKA }, { aktualizacia_odloz: { ok: null } });
    const { page } = o;
    await dialog(page).waitFor();
    const a11y = await dialog(page).evaluate((d) => ({
      modal: d.getAttribute('aria-modal'),
      nadpis: document.getElementById(d.getAttribute('aria-labelledby')!)?.textContent,
      fokus: document.activeElement?.textContent,
    }));
    expect(a11y).toEqual({ modal: 'true', nadpis: 'Nová verzia 0.3.0', fokus: 'Aktualizovať teraz' });
    expect(await page.locator('.stranka').getAttribute('inert')).not.toBeNull();

    const fokusy: string[] = [];
    for (const klaves of ['Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
      await page.keyboard.press(klaves);
      fokusy.push(await page.evaluate(() => document.activeElement?.textContent ?? ''));
    }
    expect(fokusy).toEqual([
      'Neskôr',
      'Pripomenúť zajtra',
      'Aktualizovať teraz',
      'Pripomenúť zajtra',
      'Neskôr',
      'Aktualizovať teraz',
    ]);

    const pred = (await o.mena()).length;
    await page.keyboard.press('Escape');
    await o.usadSa();
    expect(await dialog(page).isVisible()).toBe(true);
    expect((await o.mena()).length).toBe(pred);

    // A click on the page behind does nothing either.
    await page.mouse.click(5, 5);
    expect(await dialog(page).isVisible()).toBe(true);
    expect(await page.evaluate(() => document.activeElement?.closest('[role=dialog]') !== null)).toBe(true);
  });

  it('keeps the focus in a dialog without buttons', async () => {
    const o = await stranka({ ok: snimka({ faza: 'stahujem', verzia: '0.3.0', percent: 3 }) });
    await dialog(o.page).waitFor();
    await expect.poll(() => o.page.evaluate(() => document.activeElement?.getAttribute('role'))).toBe('dialog');
    await o.page.keyboard.press('Tab');
    expect(await o.page.evaluate(() => document.activeElement?.getAttribute('role'))).toBe('dialog');
  });
});

describe('language', () => {
  it.each([
    ['cs-CZ', 'sk', 'Nová verzia 0.3.0', ['Aktualizovať teraz', 'Neskôr', 'Pripomenúť zajtra'], 'Máte Tarvel Rivivod 0.2.2 · vydané 4. marca 2025'],
    ['en-US', 'en', 'New version 0.3.0', ['Update now', 'Later', 'Remind me tomorrow'], 'You have Tarvel Rivivod 0.2.2 · released 4 March 2025'],
    ['de-DE', 'en', 'New version 0.3.0', ['Update now', 'Later', 'Remind me tomorrow'], 'You have Tarvel Rivivod 0.2.2 · released 4 March 2025'],
  ])('%s → %s', async (locale, lang, nadpis, tlacidla, text) => {
    const o = await stranka({ ok: PONUKA }, {}, { locale });
    await dialog(o.page).waitFor();
    const v = (await obsah(o.page))!;
    expect([v.nadpis, v.tlacidla, v.texty[0], v.poznamky?.nadpis]).toEqual([
      nadpis,
      tlacidla,
      text,
      lang === 'sk' ? 'Čo je nové' : 'What’s new',
    ]);
    expect(await dialog(o.page).getAttribute('lang')).toBe(lang);
    // The main page stays Slovak whatever the web view's language.
    expect(await o.page.locator('h2').first().textContent()).toBe('Pripojiť sa ku klientovi');
  });

  it('reports the retained data in English too', async () => {
    const o = await stranka({ ok: snimka({ aktualizovane_na: '0.2.3' }) }, {}, { locale: 'en-GB' });
    await dialog(o.page).waitFor();
    expect((await obsah(o.page))?.texty).toEqual([
      'Tarvel Rivivod has been updated and keeps running. Your sign-in and settings stayed.',
    ]);
  });
});
