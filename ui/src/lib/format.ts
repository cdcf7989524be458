// Display forms of the numbers the technician types or reads, and of server times.

const cislice = (text: string): string => String(text ?? '').replace(/[^0-9]/g, '');

// A blank after every three digits that another digit follows.
const poTrojiciach = (text: string): string => text.replace(/([0-9]{3})(?=[0-9])/g, '$1 ');

/** Client ID as typed: digits only, at most 9, grouped by three ("123 456 789"). */
export function formatujId(text: string): string {
  return poTrojiciach(cislice(text).slice(0, 9));
}

/** One-time code as typed: digits only, at most 6, split after the third ("123 456"). */
export function formatujKod(text: string): string {
  const c = cislice(text).slice(0, 6);
  return c.length > 3 ? `${c.slice(0, 3)} ${c.slice(3)}` : c;
}

/** Heading of a session row: the ID grouped by three, never cut. */
export function nadpisRelacie(podporaId: string): string {
  return poTrojiciach(String(podporaId ?? ''));
}

export const pocetCislic = (text: string): number => cislice(text).length;

/**
 * Where the caret belongs after reformatting: just after the same count of digits that
 * stood before it, so typing in the middle of a grouped number does not jump to its end.
 */
export function poziciaKurzora(formatovany: string, cisliceVlavo: number): number {
  if (cisliceVlavo <= 0) return 0;
  let videne = 0;
  for (let i = 0; i < formatovany.length; i++) {
    if (formatovany[i] >= '0' && formatovany[i] <= '9' && ++videne === cisliceVlavo) return i + 1;
  }
  return formatovany.length;
}

/** Server time stamp "2025-03-04 13:05:09" (UTC) in milliseconds; NaN when unreadable. */
export function casServera(text: string | null | undefined): number {
  if (typeof text !== 'string' || text === '') return NaN;
  return Date.parse(`${text.replace(' ', 'T')}Z`);
}

const formatCasu = new Intl.DateTimeFormat('sk-SK', {
  day: 'numeric',
  month: 'numeric',
  hour: '2-digit',
  minute: '2-digit',
});

/**
 * A server time stamp in local time, Slovak style ("4. 3. 14:05"), with no-break spaces so
 * that a line never splits it; unreadable ones as sent.
 */
export function casovaPecat(text: string | null | undefined): string {
  const ms = casServera(text);
  return Number.isNaN(ms) ? String(text ?? '') : formatCasu.format(ms).replace(/\s/g, '\u00a0');
}

/** Whole minutes between two instants, never negative: "42 min", "1 h 0 min". */
export function trvanie(odMs: number, doMs: number): string {
  if (Number.isNaN(odMs) || Number.isNaN(doMs)) return '—';
  const minuty = Math.max(0, Math.round((doMs - odMs) / 60000));
  if (minuty < 60) return `${minuty} min`;
  return `${Math.floor(minuty / 60)} h ${minuty % 60} min`;
}
