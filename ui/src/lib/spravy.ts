// The lines the page writes after an action or an event.
import { formatujId } from './format';
import type { OtvorenaPlocha, Stav, Zariadenie } from './typy';
import { nazovZariadenia } from './zariadenia';

export function podnadpis(stav: Stav | null): string {
  if (!stav?.prihlaseny) return 'Vzdialená podpora kódom — strana technika';
  return `${stav.meno || stav.email} · ${stav.nazov_instancie || stav.instancia}`;
}

export function spravaPripojenia(v: OtvorenaPlocha | null | undefined): string {
  let s = 'Relácia otvorená';
  if (v?.zariadenie) s += ` — ${v.zariadenie}`;
  s += '. Klient teraz vidí žiadosť o povolenie; kým ju nepovolí, obraz ani ovládanie nejdú.';
  if (v?.signal === false) s += ' (Klient nie je na signáli — pripojí sa pri najbližšom polli, do 5 s.)';
  return s;
}

export const spravaZnova = (podporaId: string): string =>
  `Okno plochy otvorené znova (ID ${formatujId(podporaId)}) — relácia beží ďalej bez nového kódu.`;

export function spravaPripojeniaZariadenia(z: Zariadenie, v: OtvorenaPlocha | null | undefined): string {
  let s = `Pripájam sa na ${nazovZariadenia(z)} bez kódu — na počítači klienta bude svietiť pruh „Pripojený technik“.`;
  if (v?.signal === false) s += ' (Tarvel nie je práve na signáli — počkaj do 30 s, alebo je počítač vypnutý.)';
  return s;
}

export const spravaZruseniaPristupu = (z: Zariadenie): string =>
  `Trvalý prístup k ${nazovZariadenia(z)} zrušený.`;

// Reasons that say the client's side ended the session (the server's wording varies in case).
const KLIENT_UKONCIL = /klient ukončil|obsluha ukončila|odpojilo|neodpovedá|majiteľ/iu;

/** The info line after a desktop window closed; empty when there is nothing to say. */
export function spravaZavretia(id: string, dovod: string | null | undefined): string {
  const d = dovod ?? '';
  if (KLIENT_UKONCIL.test(d)) return `Klient ukončil reláciu (ID ${formatujId(id)}). ${d}`;
  if (d !== '') return `Relácia skončila (ID ${formatujId(id)}). ${d}`;
  return '';
}
