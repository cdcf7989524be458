// The main window's state and everything it does with the back end. The component only
// renders this and forwards clicks, so the rhythm of calls can be tested without a browser.
import { formatujId, formatujKod, pocetCislic } from './format';
import { rozdelNaKusy, skonceneDvojice, zachovajZhodne } from './relacie';
import {
  spravaPripojenia,
  spravaPripojeniaZariadenia,
  spravaZavretia,
  spravaZnova,
  spravaZruseniaPristupu,
} from './spravy';
import { textChyby, type Most, type OtvorenaPlocha, type Relacia, type Stav, type Zariadenie } from './typy';

export const TIK_MS = 5000;
/** Sessions per run of the rendered list (see rozdelNaKusy). */
export const KUS_RELACII = 50;

/** Whether a timer tick refreshes the lists: every tick while a desktop is open, else every third. */
export function tikObnovuje(tik: number, prihlaseny: boolean, otvorenychOkien: number): boolean {
  return prihlaseny && (otvorenychOkien > 0 || tik % 3 === 0);
}

const zoznam = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

export class Stranka {
  status = $state.raw<Stav | null>(null);
  instance = $state('');
  clientId = $state('');
  code = $state('');
  busy = $state(false);
  error = $state('');
  info = $state('');
  // Replaced whole on every refresh; raw, so thousands of records are not made deeply reactive.
  #sessions = $state.raw<Relacia[]>([]);
  /** The sessions in runs, as the list renders them. */
  kusyRelacii = $state.raw<Relacia[][]>([]);
  loading = $state(false);
  now = $state(Date.now());
  journal = $state('');
  devices = $state.raw<Zariadenie[]>([]);
  openWindows = $state.raw<string[]>([]);

  prihlaseny = $derived(Boolean(this.status?.prihlaseny));
  mozePripojit = $derived(pocetCislic(this.clientId) === 9 && pocetCislic(this.code) === 6 && !this.busy);

  #most: Most;
  #tik = 0;
  #casovac: ReturnType<typeof setInterval> | null = null;
  #odhlasenia: (() => void)[] = [];
  #obnova: Promise<void> | null = null;
  #obnovitZnova = false;

  constructor(most: Most) {
    this.#most = most;
  }

  get sessions(): Relacia[] {
    return this.#sessions;
  }

  set sessions(zoznam: Relacia[]) {
    this.#sessions = zoznam;
    this.kusyRelacii = rozdelNaKusy(zoznam, KUS_RELACII, this.kusyRelacii);
  }

  async start(): Promise<void> {
    this.#casovac = setInterval(() => this.tik(), TIK_MS);
    const most = this.#most;
    this.#odhlasenia.push(
      most.listen('stav', () => void this.nacitajStav().then(() => this.obnov())),
      most.listen('prihlasenie_hotove', () => {
        this.info = 'Prihlásenie hotové.';
        this.error = '';
      }),
      most.listen('prihlasenie_chyba', (sprava) => {
        this.error = textChyby(sprava);
        this.busy = false;
      }),
      most.listen('plocha_zavreta', (p) => {
        const { id, dovod } = (p ?? {}) as { id?: string; dovod?: string | null };
        this.info = spravaZavretia(String(id ?? ''), dovod);
        void this.obnov();
      }),
    );
    await this.nacitajStav();
    await this.obnov();
  }

  stop(): void {
    if (this.#casovac !== null) clearInterval(this.#casovac);
    this.#casovac = null;
    for (const odhlas of this.#odhlasenia.splice(0)) odhlas();
  }

  tik(): void {
    this.now = Date.now();
    this.#tik += 1;
    // A refresh still running counts for this tick: polls never pile up.
    if (this.#obnova === null && tikObnovuje(this.#tik, this.prihlaseny, this.openWindows.length)) {
      void this.obnov();
    }
  }

  async nacitajStav(): Promise<void> {
    try {
      const s = (await this.#most.invoke('stav', {})) as Stav;
      this.status = s;
      if (this.instance === '') this.instance = s?.instancia ?? '';
    } catch (e) {
      this.error = textChyby(e);
    }
  }

  /**
   * Refreshes the lists. A refresh asked for while one runs is done once more right after
   * it, so its answer cannot be older than the request: list calls never run side by side.
   */
  obnov(): Promise<void> {
    if (this.#obnova) {
      this.#obnovitZnova = true;
      return this.#obnova;
    }
    this.#obnova = (async () => {
      try {
        do {
          this.#obnovitZnova = false;
          await this.#obnovRaz();
        } while (this.#obnovitZnova);
      } finally {
        this.#obnova = null;
      }
    })();
    return this.#obnova;
  }

  async #obnovRaz(): Promise<void> {
    if (!this.status?.prihlaseny) {
      this.sessions = [];
      this.devices = [];
      return;
    }
    this.loading = true;
    try {
      const relacie = zoznam<Relacia>(await this.#most.invoke('relacie', {}));
      let otvorene: string[];
      try {
        otvorene = zoznam<string>(await this.#most.invoke('otvorene_plochy', {}));
      } catch {
        otvorene = [];
      }
      this.sessions = zachovajZhodne(this.sessions, relacie);
      // A list equal to the last keeps its identity: every running row reads it.
      if (otvorene.length !== this.openWindows.length || otvorene.some((id, i) => id !== this.openWindows[i])) {
        this.openWindows = otvorene;
      }
      const skoncene = skonceneDvojice(relacie, otvorene);
      if (skoncene.length > 0) await this.#most.invoke('zavri_skoncene', { skoncene });
    } catch (e) {
      this.error = textChyby(e);
      await this.nacitajStav();
    } finally {
      this.loading = false;
    }
    try {
      this.devices = zachovajZhodne(this.devices, zoznam<Zariadenie>(await this.#most.invoke('zariadenia', {})));
    } catch {
      // The device list is a convenience: the old one stays rather than an error.
    }
  }

  #novaAkcia(): void {
    this.error = '';
    this.info = '';
  }

  zadajId(text: string): string {
    this.clientId = formatujId(text);
    return this.clientId;
  }

  zadajKod(text: string): string {
    this.code = formatujKod(text);
    return this.code;
  }

  async prihlas(): Promise<void> {
    if (this.busy) return;
    this.#novaAkcia();
    this.busy = true;
    try {
      await this.#most.invoke('prihlas', { instancia: this.instance });
      this.info = 'Prihlás sa v otvorenom okne a potvrď „Povoliť“.';
    } catch (e) {
      this.error = textChyby(e);
    } finally {
      this.busy = false;
    }
  }

  async odhlas(): Promise<void> {
    this.error = '';
    try {
      await this.#most.invoke('odhlas', {});
      await this.nacitajStav();
      this.sessions = [];
    } catch (e) {
      this.error = textChyby(e);
    }
  }

  async pripoj(): Promise<void> {
    if (!this.mozePripojit) return;
    this.#novaAkcia();
    this.busy = true;
    try {
      const v = (await this.#most.invoke('pripoj', { id: this.clientId, kod: this.code })) as OtvorenaPlocha;
      this.info = spravaPripojenia(v);
      this.code = '';
      await this.obnov();
    } catch (e) {
      this.error = textChyby(e);
    } finally {
      this.busy = false;
    }
  }

  async znova(r: Relacia): Promise<void> {
    this.#novaAkcia();
    try {
      await this.#most.invoke('znova', { id: r.podpora_id });
      this.info = spravaZnova(r.podpora_id);
    } catch (e) {
      this.error = textChyby(e);
    }
    await this.obnov();
  }

  async ukonci(r: Relacia): Promise<void> {
    this.error = '';
    try {
      await this.#most.invoke('ukonci', { id: r.podpora_id });
      await this.obnov();
    } catch (e) {
      this.error = textChyby(e);
    }
  }

  async pripojZariadenie(z: Zariadenie): Promise<void> {
    if (this.busy) return;
    this.#novaAkcia();
    this.busy = true;
    try {
      const v = (await this.#most.invoke('pripoj_trvaly', { tid: z.id, id: z.podpora_id })) as OtvorenaPlocha;
      this.info = spravaPripojeniaZariadenia(z, v);
    } catch (e) {
      this.error = textChyby(e);
    }
    await this.obnov();
    this.busy = false;
  }

  async zrusPristup(z: Zariadenie): Promise<void> {
    this.#novaAkcia();
    try {
      await this.#most.invoke('zrus_trvaly', { tid: z.id });
      this.info = spravaZruseniaPristupu(z);
      await this.obnov();
    } catch (e) {
      this.error = textChyby(e);
    }
  }

  async prepniDennik(): Promise<void> {
    this.#novaAkcia();
    if (this.journal !== '') {
      this.journal = '';
      return;
    }
    try {
      this.journal = String((await this.#most.invoke('dennik_posledne', {})) ?? '');
    } catch (e) {
      this.error = textChyby(e);
    }
  }

  async skontrolujAktualizacie(): Promise<void> {
    this.#novaAkcia();
    // The answer is not this page's business: the update dialog follows the
    // "aktualizacia" event, and a failed check shows up in its status.
    await this.#most.invoke('aktualizacia_skontroluj', {}).catch(() => undefined);
  }
}

