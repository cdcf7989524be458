// An update status snapshot with every member at its quiet value, for tests to vary.
import type { StavAktualizacie } from '../src/lib/typy';

export const snimka = (s: Partial<StavAktualizacie>): StavAktualizacie => ({
  faza: 'nic',
  ukaz: false,
  aktualna: '0.2.2',
  verzia: '',
  poznamky: '',
  datum: '',
  dolezita: false,
  percent: 0,
  chyba: '',
  kanal: 'stabilny',
  aktualizovane_na: '',
  aktualizovane_poznamky: '',
  relacia: false,
  ...s,
});
