// Labels derived from session records, and which desktop windows to close.
import { casServera, casovaPecat, trvanie } from './format';
import type { Relacia } from './typy';

export type StylOdznaku = 'on' | 'warn' | '';

export interface Odznak {
  text: string;
  styl: StylOdznaku;
}

// Reasons the server writes when the client's side ended the session.
const KONIEC_KLIENTOM = ['obsluha ukončila', 'odpojilo', 'neodpovedá', 'majiteľ'];

export function odznakRelacie(r: Relacia): Odznak {
  const potvrdena = Boolean(r.potvrdene_at);
  if (r.koniec) {
    if (!potvrdena) return { text: 'nepovolená', styl: 'warn' };
    const dovod = r.dovod ?? '';
    const klient = KONIEC_KLIENTOM.some((d) => dovod.includes(d));
    return { text: klient ? 'ukončil klient' : 'ukončená', styl: '' };
  }
  return potvrdena ? { text: 'beží', styl: 'on' } : { text: 'čaká na povolenie', styl: 'on' };
}

/** Device · technician · start · duration [· reason]; running sessions count up to `now`. */
export function riadokRelacie(r: Relacia, now: number): string {
  const zaciatok = casServera(r.zaciatok);
  const koniec = r.koniec ? casServera(r.koniec) : now;
  const casti = [
    r.zariadenie || '—',
    r.videzed || r.kto || '—',
    casovaPecat(r.zaciatok),
    trvanie(zaciatok, koniec),
  ];
  if (r.dovod) casti.push(r.dovod);
  return casti.join(' · ');
}

export type Znova = 'Prejsť do okna' | 'Znova pripojiť' | null;

/**
 * Buttons of a session row. Only a running session has any; reopening makes sense only
 * for one's own session that the client has already approved.
 */
export function akcieRelacie(r: Relacia, otvorene: readonly string[]): { znova: Znova; ukoncit: boolean } {
  if (r.koniec) return { znova: null, ukoncit: false };
  let znova: Znova = null;
  if (r.vlastna && r.potvrdene_at) {
    znova = otvorene.includes(r.podpora_id) ? 'Prejsť do okna' : 'Znova pripojiť';
  }
  return { znova, ukoncit: true };
}

/**
 * The [ID, reason] pairs of open desktop windows whose session has ended. The server lists
 * the newest session of an ID first, so only the first record of an ID decides.
 */
export function skonceneDvojice(relacie: readonly Relacia[], otvorene: readonly string[]): [string, string][] {
  const prva = new Map<string, Relacia>();
  for (const r of relacie) if (!prva.has(r.podpora_id)) prva.set(r.podpora_id, r);
  const dvojice: [string, string][] = [];
  for (const id of otvorene) {
    const r = prva.get(id);
    if (r?.koniec) dvojice.push([id, r.dovod ?? 'relácia skončila']);
  }
  return dvojice;
}

/**
 * A fresh list reuses the previous record objects that did not change, so a keyed list
 * only touches the rows whose record did.
 */
export function zachovajZhodne<T extends { id: unknown }>(stare: readonly T[], nove: readonly T[]): T[] {
  if (stare.length === 0) return nove as T[];
  const podlaId = new Map<unknown, T>();
  for (const s of stare) podlaId.set(s.id, s);
  return nove.map((n) => {
    const s = podlaId.get(n.id);
    return s !== undefined && rovnakeZaznamy(s, n) ? s : n;
  });
}

/**
 * The list cut into runs of `velkost` records, for the browser to skip laying out and
 * painting the runs out of sight. A run whose records are the very same objects as before
 * stays the same array, so an unchanged run is not even looked at again.
 */
export function rozdelNaKusy<T>(zoznam: readonly T[], velkost: number, stare: readonly T[][] = []): T[][] {
  const kusy: T[][] = [];
  for (let i = 0, k = 0; i < zoznam.length; i += velkost, k += 1) {
    const novy = zoznam.slice(i, i + velkost);
    const predtym = stare[k];
    kusy.push(predtym && predtym.length === novy.length && predtym.every((x, j) => x === novy[j]) ? predtym : novy);
  }
  return kusy;
}

// Runs for every record on every refresh: no allocations unless a member is itself a
// nested value.
function rovnakeZaznamy(a: object, b: object): boolean {
  const x = a as Record<string, unknown>;
  const y = b as Record<string, unknown>;
  let clenov = 0;
  for (const k in x) {
    clenov += 1;
    const u = x[k];
    const v = y[k];
    if (u === v) {
      if (u === undefined && !(k in y)) return false;
      continue;
    }
    // Members the page does not know may be nested values; compare those by content.
    if (typeof u !== 'object' || typeof v !== 'object' || u === null || v === null) return false;
    if (JSON.stringify(u) !== JSON.stringify(v)) return false;
  }
  for (const _ in y) clenov -= 1;
  return clenov === 0;
}
