// What happened to the store's file, told to the user by a notice that stays until closed: the
// unreadable store set aside at this start, and damage the background check found.
import { tr } from '../i18n/useT';
import { useStore } from '../store';
import type { AppBoot } from '../types';
import { tellStoreDamageBy } from './storeDamageHeard';

/** Told once the language is decided; damage heard before waits for it. */
export function tellStoreAtBoot(boot: Pick<AppBoot, 'store_set_aside' | 'store_damaged'>): void {
  if (boot.store_set_aside) useStore.getState().pushNotice(tr('app.noticeStoreSetAside', { path: boot.store_set_aside }));
  const heard = tellStoreDamageBy(tellDamage);
  const damaged = boot.store_damaged ?? heard;
  if (damaged) tellDamage(damaged);
}

/** The event and the boot answer may both tell the same damage: one notice shows. */
function tellDamage(path: string): void {
  useStore.getState().pushNotice(tr('app.noticeStoreDamaged', { path }));
}
