// Labels of devices with permanent access.
import { casovaPecat, formatujId } from './format';
import type { Odznak } from './relacie';
import type { Zariadenie } from './typy';

export function odznakZariadenia(z: Zariadenie): Odznak {
  if (z.relacia) return { text: `relácia: ${z.relacia_videzed || 'beží'}`, styl: 'on' };
  if (z.online) return { text: 'online', styl: 'on' };
  return { text: 'offline', styl: '' };
}

/** "ID 123 456 789 · len ty · naposledy 4. 3. 14:05" */
export function rozsahZariadenia(z: Zariadenie): string {
  let komu: string;
  if (z.rozsah === 'firma') komu = `celá firma ${z.firma ?? ''}`.trimEnd();
  else if (z.vlastny) komu = 'len ty';
  else komu = `videzed ${z.videzed ?? ''}`.trimEnd();
  let riadok = `ID ${formatujId(z.podpora_id)} · ${komu}`;
  if (z.posledne_at) riadok += ` · naposledy ${casovaPecat(z.posledne_at)}`;
  return riadok;
}

export const nazovZariadenia = (z: Zariadenie): string => z.zariadenie || formatujId(z.podpora_id);
