import { describe, expect, it } from 'vitest';
import type { Zariadenie } from './typy';
import { odznakZariadenia, rozsahZariadenia } from './zariadenia';

const zariadenie = (z: Partial<Zariadenie>): Zariadenie => ({
  id: 7,
  podpora_id: '123456789',
  zariadenie: 'Kiosk 1',
  online: false,
  relacia: null,
  relacia_videzed: null,
  rozsah: 'technik',
  firma: null,
  vlastny: false,
  videzed: null,
  posledne_at: null,
  smie_pripojit: true,
  ...z,
});

describe('device badge', () => {
  it.each([
    [{ relacia: true, relacia_videzed: 'Ján', online: true }, 'relácia: Ján', 'on'],
    [{ relacia: 12, relacia_videzed: null }, 'relácia: beží', 'on'],
    [{ relacia: false, online: true }, 'online', 'on'],
    [{ relacia: null, online: false }, 'offline', ''],
  ])('%j → %s', (zmena, text, styl) => {
    expect(odznakZariadenia(zariadenie(zmena))).toEqual({ text, styl });
  });
});

describe('device scope line', () => {
  it.each([
    [{ rozsah: 'firma', firma: 'Brenvik s.r.o.', vlastny: true }, 'ID 123 456 789 · celá firma Brenvik s.r.o.'],
    [{ rozsah: 'technik', vlastny: true, videzed: 'Ján' }, 'ID 123 456 789 · len ty'],
    [{ rozsah: 'technik', vlastny: false, videzed: 'Ján' }, 'ID 123 456 789 · videzed Ján'],
    [{ vlastny: true, posledne_at: '2025-07-14 06:01:59' }, 'ID 123 456 789 · len ty · naposledy 14. 7. 08:01'],
  ])('%j → %j', (zmena, riadok) => {
    expect(rozsahZariadenia(zariadenie(zmena)).replace(/[\u00a0\u202f]/g, ' ')).toBe(riadok);
  });
});
