import { describe, expect, it } from 'vitest';
import {
  podnadpis,
  spravaPripojenia,
  spravaPripojeniaZariadenia,
  spravaZavretia,
  spravaZnova,
  spravaZruseniaPristupu,
} from './spravy';
import type { Stav, Zariadenie } from './typy';

const stav = (s: Partial<Stav>): Stav => ({
  instancia: 'https://a.example',
  prihlaseny: true,
  email: 'jan@a.example',
  meno: 'Ján',
  nazov_instancie: 'Brenvik',
  verzia: '0.2.2',
  ...s,
});

describe('header subtitle', () => {
  it.each([
    [null, 'Vzdialená podpora kódom — strana technika'],
    [stav({ prihlaseny: false }), 'Vzdialená podpora kódom — strana technika'],
    [stav({}), 'Ján · Brenvik'],
    [stav({ meno: '', nazov_instancie: '' }), 'jan@a.example · https://a.example'],
  ])('%j → %j', (s, text) => {
    expect(podnadpis(s)).toBe(text);
  });
});

const PROSBA = '. Klient teraz vidí žiadosť o povolenie; kým ju nepovolí, obraz ani ovládanie nejdú.';

describe('info lines of actions', () => {
  it.each([
    [{ zariadenie: 'Kiosk 3', signal: true }, `Relácia otvorená — Kiosk 3${PROSBA}`],
    [{ zariadenie: null, signal: null }, `Relácia otvorená${PROSBA}`],
    [
      { zariadenie: '', signal: false },
      `Relácia otvorená${PROSBA} (Klient nie je na signáli — pripojí sa pri najbližšom polli, do 5 s.)`,
    ],
  ])('connect %j', (v, text) => {
    expect(spravaPripojenia(v)).toBe(text);
  });

  it('reopen names the formatted ID', () => {
    expect(spravaZnova('123456789')).toBe(
      'Okno plochy otvorené znova (ID 123 456 789) — relácia beží ďalej bez nového kódu.',
    );
  });

  const z = (meno: string | null): Zariadenie => ({ id: 4, podpora_id: '987654321', zariadenie: meno });
  it.each([
    [z('Kiosk 1'), true, 'Pripájam sa na Kiosk 1 bez kódu — na počítači klienta bude svietiť pruh „Pripojený technik“.'],
    [
      z(null),
      false,
      'Pripájam sa na 987 654 321 bez kódu — na počítači klienta bude svietiť pruh „Pripojený technik“. (Tarvel nie je práve na signáli — počkaj do 30 s, alebo je počítač vypnutý.)',
    ],
  ])('device connect %j signal %j', (zar, signal, text) => {
    expect(spravaPripojeniaZariadenia(zar, { signal })).toBe(text);
  });

  it('revoke names the device or its ID', () => {
    expect(spravaZruseniaPristupu(z('Kiosk 1'))).toBe('Trvalý prístup k Kiosk 1 zrušený.');
    expect(spravaZruseniaPristupu(z(''))).toBe('Trvalý prístup k 987 654 321 zrušený.');
  });
});

describe('closed desktop window', () => {
  it.each([
    ['Klient ukončil reláciu', 'Klient ukončil reláciu (ID 123 456 789). Klient ukončil reláciu'],
    ['OBSLUHA UKONČILA', 'Klient ukončil reláciu (ID 123 456 789). OBSLUHA UKONČILA'],
    ['zariadenie sa odpojilo', 'Klient ukončil reláciu (ID 123 456 789). zariadenie sa odpojilo'],
    ['Klient Neodpovedá', 'Klient ukončil reláciu (ID 123 456 789). Klient Neodpovedá'],
    ['Majiteľ zrušil prístup', 'Klient ukončil reláciu (ID 123 456 789). Majiteľ zrušil prístup'],
    ['relácia skončila', 'Relácia skončila (ID 123 456 789). relácia skončila'],
    ['technik zavrel okno', 'Relácia skončila (ID 123 456 789). technik zavrel okno'],
    ['', ''],
    [null, ''],
  ])('reason %j', (dovod, text) => {
    expect(spravaZavretia('123456789', dovod)).toBe(text);
  });
});
