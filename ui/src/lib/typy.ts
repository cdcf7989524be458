// Records as the back end hands them over. Server records pass through the app
// unchanged, so every member the page reads may be missing or null.

export interface Most {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
}

export interface Stav {
  instancia: string;
  prihlaseny: boolean;
  email: string;
  meno: string;
  nazov_instancie: string;
  verzia: string;
  os?: string;
}

export interface Relacia {
  id: number | string;
  podpora_id: string;
  zariadenie?: string | null;
  videzed?: string | null;
  kto?: string | null;
  zaciatok?: string | null;
  koniec?: string | null;
  potvrdene_at?: string | null;
  dovod?: string | null;
  vlastna?: boolean | null;
}

export interface Zariadenie {
  id: number;
  podpora_id: string;
  zariadenie?: string | null;
  online?: boolean | null;
  relacia?: unknown;
  relacia_videzed?: string | null;
  rozsah?: string | null;
  firma?: string | null;
  vlastny?: boolean | null;
  videzed?: string | null;
  posledne_at?: string | null;
  smie_pripojit?: boolean | null;
}

export interface OtvorenaPlocha {
  zariadenie?: string | null;
  plati?: unknown;
  signal?: boolean | null;
  okno?: string | null;
}

export type Faza =
  | 'nic'
  | 'kontrolujem'
  | 'ponuka'
  | 'aktualne'
  | 'stahujem'
  | 'instalujem'
  | 'caka_na_koniec'
  | 'chyba';

export interface StavAktualizacie {
  faza: Faza | string;
  ukaz: boolean;
  aktualna: string;
  verzia: string;
  poznamky: string;
  datum: string;
  dolezita: boolean;
  percent: number;
  chyba: string;
  kanal: string;
  aktualizovane_na: string;
  aktualizovane_poznamky: string;
  relacia?: boolean;
}

// The bridge rejects with the back end's message; anything else thrown on the way
// (a script error of the page itself) still has to end up readable in the error line.
export function textChyby(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}
