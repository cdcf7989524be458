import { describe, expect, it } from 'vitest';
import {
  datumVydania,
  jazykPreZnacku,
  jeViditelny,
  obsahDialogu,
  rozdelPoznamky,
  type Jazyk,
  type ObsahDialogu,
} from './aktualizacia';
import { snimka } from '../../tests/snimka';


const vstupy = (jazyk: Jazyk, chyba = '') => ({
  jazyk,
  nazov: 'Tarvel Rivivod',
  ostalo: ['Prihlásenie aj nastavenia ostali.', 'Your sign-in and settings stayed.'] as const,
  chyba,
});

describe('language', () => {
  it.each([
    ['sk', 'sk'],
    ['sk-SK', 'sk'],
    ['SK-sk', 'sk'],
    ['cs-CZ', 'sk'],
    ['cs', 'sk'],
    ['en-US', 'en'],
    ['de', 'en'],
    ['de-AT', 'en'],
    ['sko', 'en'],
    ['csb-PL', 'en'],
    ['', 'en'],
    [undefined, 'en'],
  ])('%j → %s', (znacka, jazyk) => {
    expect(jazykPreZnacku(znacka)).toBe(jazyk);
  });
});

describe('visibility', () => {
  it.each([
    [null, false],
    [snimka({ faza: 'nic' }), false],
    [snimka({ faza: 'nic', ukaz: true }), false],
    [snimka({ faza: 'kontrolujem' }), true],
    [snimka({ faza: 'aktualne' }), true],
    [snimka({ faza: 'stahujem' }), true],
    [snimka({ faza: 'instalujem' }), true],
    [snimka({ faza: 'caka_na_koniec' }), true],
    [snimka({ faza: 'ponuka', ukaz: false }), false],
    [snimka({ faza: 'ponuka', ukaz: true }), true],
    [snimka({ faza: 'chyba', ukaz: false }), false],
    [snimka({ faza: 'chyba', ukaz: true }), true],
    [snimka({ faza: 'nic', aktualizovane_na: '0.2.3' }), true],
    [snimka({ faza: 'ponuka', ukaz: false, aktualizovane_na: '0.2.3' }), true],
  ])('%j → %s', (s, vidno) => {
    expect(jeViditelny(s)).toBe(vidno);
  });
});

describe('release notes', () => {
  it('gives paragraphs and bullets, dropping empty lines', () => {
    expect(rozdelPoznamky('Opravy a vylepšenia\r\n- rýchlejšie pripojenie\n\n   \n* menej chýb')).toEqual([
      { typ: 'odsek', text: 'Opravy a vylepšenia' },
      { typ: 'zoznam', polozky: ['rýchlejšie pripojenie', 'menej chýb'] },
    ]);
  });

  it.each([
    ['• bod', [{ typ: 'zoznam', polozky: ['bod'] }]],
    ['-\tbod s tabulátorom', [{ typ: 'zoznam', polozky: ['bod s tabulátorom'] }]],
    // A marker needs white space after it; alone or glued to the text it stays plain text.
    ['-bez medzery', [{ typ: 'odsek', text: '-bez medzery' }]],
    ['  -  ', [{ typ: 'odsek', text: '-' }]],
    ['*dôležité*', [{ typ: 'odsek', text: '*dôležité*' }]],
    [
      '- a\nmedzi\n- b',
      [
        { typ: 'zoznam', polozky: ['a'] },
        { typ: 'odsek', text: 'medzi' },
        { typ: 'zoznam', polozky: ['b'] },
      ],
    ],
    ['', []],
  ])('%j', (text, bloky) => {
    expect(rozdelPoznamky(text)).toEqual(bloky);
  });
});

describe('release date', () => {
  it.each([
    ['2025-03-04', 'sk', '4. marca 2025'],
    ['2025-03-04', 'en', '4 March 2025'],
    ['2025-11-20T10:00:00Z', 'sk', '20. novembra 2025'],
    ['2025-11-20T10:00:00Z', 'en', '20 November 2025'],
    ['včera', 'sk', ''],
    ['', 'en', ''],
  ] as const)('%j in %s → %j', (datum, jazyk, text) => {
    expect(datumVydania(datum, jazyk)).toBe(text);
  });
});

// Only what a case shows, so each row reads as the dialog does.
const vidno = (o: ObsahDialogu) => ({
  stitok: o.stitok?.text ?? null,
  nadpis: o.nadpis,
  text: o.text,
  progres: o.progres,
  tlacidla: o.tlacidla.map((t) => t.text),
});

describe('dialog content by case', () => {
  const poznamky = 'Novinky\n- bod';
  it.each([
    [
      'completion report',
      'sk',
      snimka({ faza: 'ponuka', ukaz: true, verzia: '0.3.0', aktualizovane_na: '0.2.3' }),
      {
        stitok: 'Hotovo',
        nadpis: 'Aktualizované na 0.2.3',
        text: 'Tarvel Rivivod sa aktualizoval a beží ďalej. Prihlásenie aj nastavenia ostali.',
        progres: null,
        tlacidla: ['OK'],
      },
    ],
    [
      'completion report',
      'en',
      snimka({ aktualizovane_na: '0.2.3' }),
      {
        stitok: 'Done',
        nadpis: 'Updated to 0.2.3',
        text: 'Tarvel Rivivod has been updated and keeps running. Your sign-in and settings stayed.',
        progres: null,
        tlacidla: ['OK'],
      },
    ],
    [
      'checking',
      'sk',
      snimka({ faza: 'kontrolujem' }),
      { stitok: null, nadpis: 'Hľadám aktualizácie…', text: '', progres: null, tlacidla: [] },
    ],
    [
      'up to date on the test channel',
      'en',
      snimka({ faza: 'aktualne', kanal: 'test' }),
      {
        stitok: null,
        nadpis: 'You’re up to date',
        text: 'Tarvel Rivivod 0.2.2 · test channel',
        progres: null,
        tlacidla: ['OK'],
      },
    ],
    [
      'up to date',
      'sk',
      snimka({ faza: 'aktualne' }),
      { stitok: null, nadpis: 'Máte najnovšiu verziu', text: 'Tarvel Rivivod 0.2.2', progres: null, tlacidla: ['OK'] },
    ],
    [
      'downloading',
      'sk',
      snimka({ faza: 'stahujem', verzia: '0.3.0', percent: 42 }),
      {
        stitok: null,
        nadpis: 'Sťahujem verziu 0.3.0…',
        text: '42 % · podpis balíka sa overí pred inštaláciou',
        progres: 42,
        tlacidla: [],
      },
    ],
    [
      'downloading',
      'en',
      snimka({ faza: 'stahujem', verzia: '0.3.0', percent: 7 }),
      {
        stitok: null,
        nadpis: 'Downloading version 0.3.0…',
        text: '7 % · the package signature is verified before installing',
        progres: 7,
        tlacidla: [],
      },
    ],
    [
      'installing fills the bar',
      'sk',
      snimka({ faza: 'instalujem', verzia: '0.3.0', percent: 60 }),
      {
        stitok: null,
        nadpis: 'Inštalujem verziu 0.3.0…',
        text: 'Tarvel Rivivod sa o chvíľu sám zavrie a spustí znova.',
        progres: 100,
        tlacidla: [],
      },
    ],
    [
      'waiting for the session',
      'en',
      snimka({ faza: 'caka_na_koniec', verzia: '0.3.0' }),
      {
        stitok: null,
        nadpis: 'Version 0.3.0 is ready',
        text: 'A remote desktop session is open. The update installs only after you close its window — nothing interrupts the session.',
        progres: null,
        tlacidla: [],
      },
    ],
    [
      'important offer',
      'sk',
      snimka({ faza: 'ponuka', ukaz: true, verzia: '0.3.0', dolezita: true, datum: '2025-03-04', poznamky }),
      {
        stitok: 'Dôležitá bezpečnostná aktualizácia',
        nadpis: 'Nová verzia 0.3.0',
        text: 'Máte Tarvel Rivivod 0.2.2 · vydané 4. marca 2025',
        progres: null,
        tlacidla: ['Aktualizovať teraz', 'Neskôr', 'Pripomenúť zajtra'],
      },
    ],
    [
      'ordinary offer with a bad date on the test channel',
      'en',
      snimka({ faza: 'ponuka', ukaz: true, verzia: '0.3.0', datum: 'soon', kanal: 'test' }),
      {
        stitok: null,
        nadpis: 'New version 0.3.0',
        text: 'You have Tarvel Rivivod 0.2.2 · test channel',
        progres: null,
        tlacidla: ['Update now', 'Later', 'Remind me tomorrow'],
      },
    ],
    [
      'error',
      'en',
      snimka({ faza: 'chyba', ukaz: true, verzia: '0.3.0', datum: '2025-03-04', kanal: 'test' }),
      {
        stitok: null,
        nadpis: 'New version 0.3.0',
        text: 'You have Tarvel Rivivod 0.2.2 · released 4 March 2025 · test channel',
        progres: null,
        tlacidla: ['Update now', 'Later', 'Remind me tomorrow', 'Check again'],
      },
    ],
  ] as const)('%s (%s)', (_, jazyk, s, ocakavane) => {
    expect(vidno(obsahDialogu(s, vstupy(jazyk)))).toEqual(ocakavane);
  });

  it('frames an important release but not the report, and explains only the offer', () => {
    const ponuka = snimka({ faza: 'ponuka', ukaz: true, verzia: '0.3.0', dolezita: true });
    const o = obsahDialogu(ponuka, vstupy('en'));
    expect(o.dolezita).toBe(true);
    expect(obsahDialogu({ ...ponuka, faza: 'stahujem' }, vstupy('en'))).toMatchObject({ dolezita: true, odporucanie: '' });
    expect(o.odporucanie).toBe(
      'We recommend updating now — it takes less than a minute and the app restarts by itself.',
    );
    expect(obsahDialogu({ ...ponuka, dolezita: false }, vstupy('en'))).toMatchObject({ dolezita: false, odporucanie: '' });
    expect(obsahDialogu({ ...ponuka, aktualizovane_na: '0.2.3' }, vstupy('en')).dolezita).toBe(false);
  });

  it('shows the notes box only with notes', () => {
    const s = snimka({ faza: 'ponuka', ukaz: true, poznamky: 'a\n- b' });
    expect(obsahDialogu(s, vstupy('en')).poznamky?.nadpis).toBe('What’s new');
    expect(obsahDialogu({ ...s, poznamky: ' \n' }, vstupy('sk')).poznamky).toBeNull();
    const hotovo = snimka({ aktualizovane_na: '0.2.3', aktualizovane_poznamky: 'x', poznamky: '' });
    expect(obsahDialogu(hotovo, vstupy('sk')).poznamky).toEqual({
      nadpis: 'Čo je nové',
      bloky: [{ typ: 'odsek', text: 'x' }],
    });
  });

  it.each([
    ['', '', ''],
    ['', 'Sťahovanie zlyhalo', 'Sťahovanie zlyhalo'],
    ['Počas relácie sa neaktualizuje.', 'Sťahovanie zlyhalo', 'Počas relácie sa neaktualizuje.'],
  ])('error line: local %j, snapshot %j → %j', (lokalna, vSnimke, text) => {
    const s = snimka({ faza: 'ponuka', ukaz: true, chyba: vSnimke });
    expect(obsahDialogu(s, vstupy('sk', lokalna)).chyba).toBe(text);
  });
});
