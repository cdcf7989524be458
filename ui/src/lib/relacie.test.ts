import { describe, expect, it } from 'vitest';
import { akcieRelacie, odznakRelacie, riadokRelacie, rozdelNaKusy, skonceneDvojice, zachovajZhodne } from './relacie';
import type { Relacia } from './typy';

const relacia = (r: Partial<Relacia>): Relacia => ({
  id: 1,
  podpora_id: '123456789',
  zaciatok: '2025-03-04 13:05:09',
  koniec: null,
  potvrdene_at: null,
  dovod: null,
  vlastna: true,
  ...r,
});

const KONIEC = '2025-03-04 14:00:00';
const POTVRDENE = '2025-03-04 13:06:00';

describe('state badge', () => {
  it.each([
    [{ koniec: null, potvrdene_at: POTVRDENE }, 'beží', 'on'],
    [{ koniec: null, potvrdene_at: null }, 'čaká na povolenie', 'on'],
    [{ koniec: KONIEC, potvrdene_at: null }, 'nepovolená', 'warn'],
    [{ koniec: KONIEC, potvrdene_at: null, dovod: 'obsluha ukončila' }, 'nepovolená', 'warn'],
    [{ koniec: KONIEC, potvrdene_at: POTVRDENE }, 'ukončená', ''],
    [{ koniec: KONIEC, potvrdene_at: POTVRDENE, dovod: 'technik ukončil' }, 'ukončená', ''],
    [{ koniec: KONIEC, potvrdene_at: POTVRDENE, dovod: 'obsluha ukončila reláciu' }, 'ukončil klient', ''],
    [{ koniec: KONIEC, potvrdene_at: POTVRDENE, dovod: 'kiosk sa odpojilo' }, 'ukončil klient', ''],
    [{ koniec: KONIEC, potvrdene_at: POTVRDENE, dovod: 'klient neodpovedá' }, 'ukončil klient', ''],
    [{ koniec: KONIEC, potvrdene_at: POTVRDENE, dovod: 'zrušil majiteľ' }, 'ukončil klient', ''],
    // The badge compares case-sensitively.
    [{ koniec: KONIEC, potvrdene_at: POTVRDENE, dovod: 'Obsluha ukončila' }, 'ukončená', ''],
  ])('%j → %s (%j)', (zmena, text, styl) => {
    expect(odznakRelacie(relacia(zmena))).toEqual({ text, styl });
  });
});

describe('session line', () => {
  const zaciatok = Date.UTC(2025, 2, 4, 13, 5, 9);
  it.each([
    [{}, zaciatok + 42 * 60000, '— · — · 4. 3. 14:05 · 42 min'],
    [{ zariadenie: 'Kiosk 3', kto: 'jana' }, zaciatok + 59.6 * 60000, 'Kiosk 3 · jana · 4. 3. 14:05 · 1 h 0 min'],
    [{ zariadenie: 'Kiosk 3', videzed: 'Ján', kto: 'jana' }, zaciatok - 60000, 'Kiosk 3 · Ján · 4. 3. 14:05 · 0 min'],
    // An ended session counts to its end, whatever the clock says, and names its reason.
    [{ koniec: '2025-03-04 15:35:09', dovod: 'klient neodpovedá' }, 0, '— · — · 4. 3. 14:05 · 2 h 30 min · klient neodpovedá'],
  ])('%j', (zmena, now, riadok) => {
    expect(riadokRelacie(relacia(zmena), now).replace(/[\u00a0\u202f]/g, ' ')).toBe(riadok);
  });
});

describe('session row buttons', () => {
  it.each([
    ['own approved, window open', { potvrdene_at: POTVRDENE }, ['123456789'], 'Prejsť do okna', true],
    ['own approved, no window', { potvrdene_at: POTVRDENE }, ['987654321'], 'Znova pripojiť', true],
    ['own, not yet approved', {}, ['123456789'], null, true],
    ["another technician's", { vlastna: false, potvrdene_at: POTVRDENE }, ['123456789'], null, true],
    ['ended', { potvrdene_at: POTVRDENE, koniec: KONIEC }, ['123456789'], null, false],
  ] as const)('%s', (_, zmena, otvorene, znova, ukoncit) => {
    expect(akcieRelacie(relacia(zmena), otvorene)).toEqual({ znova, ukoncit });
  });
});

describe('windows of ended sessions', () => {
  const zoznam = [
    relacia({ id: 5, podpora_id: '111111111', koniec: KONIEC, dovod: 'obsluha ukončila' }),
    relacia({ id: 4, podpora_id: '222222222', koniec: null }),
    relacia({ id: 3, podpora_id: '333333333', koniec: KONIEC, dovod: null }),
    relacia({ id: 2, podpora_id: '333333333', koniec: KONIEC, dovod: 'staršia' }),
    // Older records of an ID whose newest session still runs must not close its window.
    relacia({ id: 1, podpora_id: '222222222', koniec: KONIEC, dovod: 'stará' }),
  ];

  it.each([
    ['nothing open', [], []],
    ['running session stays', ['222222222'], []],
    ['unknown window stays', ['999999999'], []],
    [
      'ended ones close with their reason, default when none',
      ['333333333', '222222222', '111111111'],
      [
        ['333333333', 'relácia skončila'],
        ['111111111', 'obsluha ukončila'],
      ],
    ],
  ] as const)('%s', (_, otvorene, dvojice) => {
    expect(skonceneDvojice(zoznam, otvorene)).toEqual(dvojice);
  });

  it('takes the first record of an ID even when a later one ended', () => {
    const nove = [relacia({ id: 9, podpora_id: '1', koniec: null }), relacia({ id: 8, podpora_id: '1', koniec: KONIEC })];
    expect(skonceneDvojice(nove, ['1'])).toEqual([]);
    expect(skonceneDvojice([...nove].reverse(), ['1'])).toEqual([['1', 'relácia skončila']]);
  });
});

describe('reusing unchanged records', () => {
  it('keeps the old object for equal records and takes the new one for changed ones', () => {
    const stare = [relacia({ id: 1 }), relacia({ id: 2 }), relacia({ id: 3, extra: { a: [1] } } as Partial<Relacia>)];
    const nove = [
      relacia({ id: 4 }),
      relacia({ id: 1 }),
      relacia({ id: 2, koniec: KONIEC }),
      relacia({ id: 3, extra: { a: [1] } } as Partial<Relacia>),
    ];
    const vysledok = zachovajZhodne(stare, nove);
    expect(vysledok).toEqual(nove);
    expect(vysledok.map((r, i) => r === stare.find((s) => s.id === r.id) || (r === nove[i] && 'nova'))).toEqual([
      'nova',
      true,
      'nova',
      true,
    ]);
  });

  it('sees added and removed members', () => {
    const stare = [relacia({ id: 1 })];
    const bez = { ...stare[0] } as Record<string, unknown>;
    delete bez.dovod;
    expect(zachovajZhodne(stare, [bez as unknown as Relacia])[0]).not.toBe(stare[0]);
    const s = { ...stare[0], novy: 1 };
    expect(zachovajZhodne(stare, [s])[0]).toBe(s);
  });
});

describe('runs of the rendered list', () => {
  const [a, b, c, d, e] = [{ id: 1 }, { id: 2 }, { id: 3 }, { id: 4 }, { id: 5 }];

  it.each([
    [[], []],
    [[a], [[a]]],
    [[a, b, c, d, e], [[a, b], [c, d], [e]]],
  ])('%j in twos → %j', (zoznam, kusy) => {
    expect(rozdelNaKusy(zoznam, 2)).toEqual(kusy);
  });

  it('keeps the runs whose records are the same objects', () => {
    const stare = rozdelNaKusy([a, b, c, d, e], 2);
    const zmenene = { ...c };
    const nove = rozdelNaKusy([a, b, zmenene, d, e], 2, stare);
    expect([nove[0] === stare[0], nove[1] === stare[1], nove[2] === stare[2]]).toEqual([true, false, true]);
    // A new record on top shifts every run.
    const posunute = rozdelNaKusy([{ id: 6 }, a, b, c, d, e], 2, stare);
    expect(posunute.some((k, i) => k === stare[i])).toBe(false);
  });
});
