// What happened to the store's file, told to the user by a notice that stays until closed: the
// unreadable store set aside at this start, and damage the background check found.
import { tr } from '../i18n/useT';
import { useStore } from '../store';
import type { AppBoot, StoreDamagedEvent } from '../types';

export function tellStoreAtBoot(boot: Pick<AppBoot, 'store_set_aside' | 'store_damaged'>): void {
  if (boot.store_set_aside) useStore.getState().pushNotice(tr('app.noticeStoreSetAside', { path: boot.store_set_aside }));
  if (boot.store_damaged) onStoreDamaged({ path: boot.store_damaged });
}

/** The event and the boot answer may both tell the same damage: one notice shows. */
export function onStoreDamaged(event: StoreDamagedEvent): void {
  useStore.getState().pushNotice(tr('app.noticeStoreDamaged', { path: event.path }));
}
