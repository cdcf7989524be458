import { describe, expect, it } from 'vitest';
import {
  casServera,
  casovaPecat,
  formatujId,
  formatujKod,
  nadpisRelacie,
  poziciaKurzora,
  trvanie,
} from './format';

describe('display form of the client ID', () => {
  it.each([
    ['', ''],
    ['12', '12'],
    ['123', '123'],
    ['1234', '123 4'],
    ['123456789', '123 456 789'],
    ['12-34 56 7890', '123 456 789'],
    ['1234567890123', '123 456 789'],
    ['abc 1x2y3', '123'],
    // Only ASCII digits count: full-width and Arabic-Indic ones are dropped like letters.
    ['１２３456٧٨٩', '456'],
  ])('%j → %j', (vstup, vystup) => {
    expect(formatujId(vstup)).toBe(vystup);
  });

  it('is stable under reformatting', () => {
    for (const t of ['1', '1234', '123 456 789', '12-34 56 7890']) {
      expect(formatujId(formatujId(t))).toBe(formatujId(t));
    }
  });
});

describe('display form of the one-time code', () => {
  it.each([
    ['', ''],
    ['123', '123'],
    ['1234', '123 4'],
    ['123456', '123 456'],
    ['12 34 56 78', '123 456'],
    ['kód: 98-76', '987 6'],
  ])('%j → %j', (vstup, vystup) => {
    expect(formatujKod(vstup)).toBe(vystup);
  });
});

describe('session heading', () => {
  it.each([
    ['123456789', '123 456 789'],
    ['1234567890', '123 456 789 0'],
    ['12345', '123 45'],
    ['123', '123'],
  ])('%j → %j (grouped, never cut)', (vstup, vystup) => {
    expect(nadpisRelacie(vstup)).toBe(vystup);
  });
});

describe('caret after reformatting', () => {
  it.each([
    // formatted text, digits left of the caret, expected index
    ['123 456 789', 0, 0],
    ['123 456 789', 3, 3],
    ['123 456 789', 4, 5],
    ['123 456 789', 9, 11],
    ['123 4', 12, 5],
  ])('%j after %i digits → %i', (text, cislice, pozicia) => {
    expect(poziciaKurzora(text, cislice)).toBe(pozicia);
  });
});

describe('server time stamps', () => {
  it('are read as UTC', () => {
    expect(casServera('2025-03-04 13:05:09')).toBe(Date.UTC(2025, 2, 4, 13, 5, 9));
    expect(casServera('nie je čas')).toBeNaN();
    expect(casServera(null)).toBeNaN();
  });

  it.each([
    // Bratislava is UTC+1 in winter and UTC+2 in summer.
    ['2025-03-04 13:05:09', '4. 3. 14:05'],
    ['2025-07-14 06:01:59', '14. 7. 08:01'],
    ['2024-12-31 23:30:00', '1. 1. 00:30'],
  ])('%j is shown as %j in local time', (vstup, vystup) => {
    // Intl may separate date and time with a comma or a narrow blank; the parts are what matter.
    expect(casovaPecat(vstup).replace(/[\s,\u202f]+/g, ' ')).toBe(vystup);
    expect(casovaPecat(vstup)).not.toMatch(/ /);
  });

  it('shows an unreadable stamp as the server sent it', () => {
    expect(casovaPecat('zajtra')).toBe('zajtra');
    expect(casovaPecat(null)).toBe('');
  });
});

describe('durations', () => {
  const t0 = Date.UTC(2025, 2, 4, 12, 0, 0);
  const min = 60000;
  it.each([
    [0, '0 min'],
    [29 * 1000, '0 min'],
    [31 * 1000, '1 min'],
    [59 * min, '59 min'],
    [59.4 * min, '59 min'],
    [59.6 * min, '1 h 0 min'],
    [60 * min, '1 h 0 min'],
    [135 * min, '2 h 15 min'],
    [25 * 60 * min, '25 h 0 min'],
    // A start in the future (clocks apart) never shows a negative time.
    [-7 * min, '0 min'],
  ])('%i ms → %j', (ms, text) => {
    expect(trvanie(t0, t0 + ms)).toBe(text);
  });

  it('has no number for an unreadable start', () => {
    expect(trvanie(NaN, t0)).toBe('—');
  });
});
