// What the update dialog shows for a status snapshot, in Slovak or English.
import type { StavAktualizacie } from './typy';

export type Jazyk = 'sk' | 'en';

/** Slovak for Slovak and Czech web views (Czech readers manage Slovak), English otherwise. */
export function jazykPreZnacku(znacka: string | null | undefined): Jazyk {
  return /^(sk|cs)(-|_|$)/i.test(znacka ?? '') ? 'sk' : 'en';
}

const VZDY_VIDNO = ['stahujem', 'instalujem', 'caka_na_koniec', 'kontrolujem', 'aktualne'];

export function jeViditelny(s: StavAktualizacie | null | undefined): boolean {
  if (!s) return false;
  if (s.aktualizovane_na) return true;
  if (VZDY_VIDNO.includes(s.faza)) return true;
  return (s.faza === 'ponuka' || s.faza === 'chyba') && Boolean(s.ukaz);
}

export type BlokPoznamok = { typ: 'odsek'; text: string } | { typ: 'zoznam'; polozky: string[] };

/** Release notes as paragraphs and bullet lists; consecutive bullets share one list. */
export function rozdelPoznamky(text: string | null | undefined): BlokPoznamok[] {
  const bloky: BlokPoznamok[] = [];
  for (const surovy of String(text ?? '').split(/\r?\n/)) {
    const riadok = surovy.trim();
    if (riadok === '') continue;
    const odrazka = /^[-•*]\s+(.*)$/su.exec(riadok);
    if (!odrazka) {
      bloky.push({ typ: 'odsek', text: riadok });
      continue;
    }
    const posledny = bloky.at(-1);
    if (posledny?.typ === 'zoznam') posledny.polozky.push(odrazka[1]);
    else bloky.push({ typ: 'zoznam', polozky: [odrazka[1]] });
  }
  return bloky;
}

/** "4. marca 2025" / "4 March 2025"; empty when the text is no date. */
export function datumVydania(datum: string | null | undefined, jazyk: Jazyk): string {
  if (!datum) return '';
  const d = new Date(datum);
  if (Number.isNaN(d.getTime())) return '';
  return d.toLocaleDateString(jazyk === 'sk' ? 'sk-SK' : 'en-GB', {
    day: 'numeric',
    month: 'long',
    year: 'numeric',
  });
}

const TEXTY = {
  sk: {
    hotovo: 'Hotovo',
    aktualizovaneNa: (v: string) => `Aktualizované na ${v}`,
    aktualizoval: (n: string, o: string) => `${n} sa aktualizoval a beží ďalej. ${o}`,
    coJeNove: 'Čo je nové',
    hladam: 'Hľadám aktualizácie…',
    najnovsia: 'Máte najnovšiu verziu',
    testovaci: 'testovací kanál',
    stahujem: (v: string) => `Sťahujem verziu ${v}…`,
    instalujem: (v: string) => `Inštalujem verziu ${v}…`,
    stahujemText: (p: number) => `${p} % · podpis balíka sa overí pred inštaláciou`,
    instalujemText: (n: string) => `${n} sa o chvíľu sám zavrie a spustí znova.`,
    pripravena: (v: string) => `Verzia ${v} je pripravená`,
    cakaText:
      'Máte otvorenú reláciu vzdialenej plochy. Aktualizácia sa nainštaluje až po zatvorení jej okna — reláciu nič nepreruší.',
    dolezita: 'Dôležitá bezpečnostná aktualizácia',
    novaVerzia: (v: string) => `Nová verzia ${v}`,
    mate: (n: string, a: string) => `Máte ${n} ${a}`,
    vydane: 'vydané',
    odporucame:
      'Odporúčame aktualizovať hneď — trvá to menej ako minútu a appka sa sama spustí znova.',
    teraz: 'Aktualizovať teraz',
    neskor: 'Neskôr',
    zajtra: 'Pripomenúť zajtra',
    ok: 'OK',
    znova: 'Skontrolovať znova',
  },
  en: {
    hotovo: 'Done',
    aktualizovaneNa: (v: string) => `Updated to ${v}`,
    aktualizoval: (n: string, o: string) => `${n} has been updated and keeps running. ${o}`,
    coJeNove: 'What’s new',
    hladam: 'Checking for updates…',
    najnovsia: 'You’re up to date',
    testovaci: 'test channel',
    stahujem: (v: string) => `Downloading version ${v}…`,
    instalujem: (v: string) => `Installing version ${v}…`,
    stahujemText: (p: number) => `${p} % · the package signature is verified before installing`,
    instalujemText: (n: string) => `${n} will close and start again in a moment.`,
    pripravena: (v: string) => `Version ${v} is ready`,
    cakaText:
      'A remote desktop session is open. The update installs only after you close its window — nothing interrupts the session.',
    dolezita: 'Important security update',
    novaVerzia: (v: string) => `New version ${v}`,
    mate: (n: string, a: string) => `You have ${n} ${a}`,
    vydane: 'released',
    odporucame: 'We recommend updating now — it takes less than a minute and the app restarts by itself.',
    teraz: 'Update now',
    neskor: 'Later',
    zajtra: 'Remind me tomorrow',
    ok: 'OK',
    znova: 'Check again',
  },
} as const;

export type Tlacidlo = 'teraz' | 'neskor' | 'zajtra' | 'ok' | 'znova';

export interface ObsahDialogu {
  pripad: 'hotovo' | 'kontrolujem' | 'aktualne' | 'stahujem' | 'instalujem' | 'caka' | 'ponuka';
  /** Small tag above the heading: the green "done" or the accent "important". */
  stitok: { text: string; styl: 'hotovo' | 'dolezita' } | null;
  nadpis: string;
  text: string;
  /** Progress 0–100 while downloading or installing. */
  progres: number | null;
  poznamky: { nadpis: string; bloky: BlokPoznamok[] } | null;
  odporucanie: string;
  chyba: string;
  tlacidla: { co: Tlacidlo; text: string }[];
  /** The accent frame of an important release, except around the completion report. */
  dolezita: boolean;
}

export interface Vstupy {
  jazyk: Jazyk;
  nazov: string;
  /** What survives an update, Slovak then English. */
  ostalo: readonly [string, string];
  /** The dialog's own error text (a rejected "update now"). */
  chyba: string;
}

const percent = (p: unknown): number => {
  const n = Math.round(Number(p));
  return Number.isFinite(n) ? Math.min(100, Math.max(0, n)) : 0;
};

/** The dialog's content for a visible snapshot; the first matching case wins. */
export function obsahDialogu(s: StavAktualizacie, v: Vstupy): ObsahDialogu {
  const t = TEXTY[v.jazyk];
  const kanal = s.kanal === 'test' ? ` · ${t.testovaci}` : '';
  const zaklad: ObsahDialogu = {
    pripad: 'ponuka',
    stitok: null,
    nadpis: '',
    text: '',
    progres: null,
    poznamky: null,
    odporucanie: '',
    chyba: '',
    tlacidla: [],
    dolezita: Boolean(s.dolezita),
  };
  const poznamky = (text: string) => {
    const bloky = rozdelPoznamky(text);
    return bloky.length > 0 ? { nadpis: t.coJeNove, bloky } : null;
  };

  if (s.aktualizovane_na) {
    return {
      ...zaklad,
      pripad: 'hotovo',
      stitok: { text: t.hotovo, styl: 'hotovo' },
      nadpis: t.aktualizovaneNa(s.aktualizovane_na),
      text: t.aktualizoval(v.nazov, v.ostalo[v.jazyk === 'sk' ? 0 : 1]),
      poznamky: poznamky(s.aktualizovane_poznamky),
      tlacidla: [{ co: 'ok', text: t.ok }],
      dolezita: false,
    };
  }
  switch (s.faza) {
    case 'kontrolujem':
      return { ...zaklad, pripad: 'kontrolujem', nadpis: t.hladam };
    case 'aktualne':
      return {
        ...zaklad,
        pripad: 'aktualne',
        nadpis: t.najnovsia,
        text: `${v.nazov} ${s.aktualna}${kanal}`,
        tlacidla: [{ co: 'ok', text: t.ok }],
      };
    case 'stahujem': {
      const p = percent(s.percent);
      return { ...zaklad, pripad: 'stahujem', nadpis: t.stahujem(s.verzia), progres: p, text: t.stahujemText(p) };
    }
    case 'instalujem':
      return {
        ...zaklad,
        pripad: 'instalujem',
        nadpis: t.instalujem(s.verzia),
        progres: 100,
        text: t.instalujemText(v.nazov),
      };
    case 'caka_na_koniec':
      return { ...zaklad, pripad: 'caka', nadpis: t.pripravena(s.verzia), text: t.cakaText };
  }
  const datum = datumVydania(s.datum, v.jazyk);
  const tlacidla: ObsahDialogu['tlacidla'] = [
    { co: 'teraz', text: t.teraz },
    { co: 'neskor', text: t.neskor },
    { co: 'zajtra', text: t.zajtra },
  ];
  if (s.faza === 'chyba') tlacidla.push({ co: 'znova', text: t.znova });
  return {
    ...zaklad,
    stitok: s.dolezita ? { text: t.dolezita, styl: 'dolezita' } : null,
    nadpis: t.novaVerzia(s.verzia),
    text: t.mate(v.nazov, s.aktualna) + (datum ? ` · ${t.vydane} ${datum}` : '') + kanal,
    poznamky: poznamky(s.poznamky),
    odporucanie: s.dolezita ? t.odporucame : '',
    chyba: v.chyba || s.chyba || '',
    tlacidla,
  };
}
