// Pinning a search hit for the next reply; a fourth is refused with a toast.
import { tr } from '../../i18n/useT';
import { useStore } from '../../store';
import type { SourceHit } from '../../types';

export function pinSearchHit(hit: SourceHit): void {
  if (!useStore.getState().pinHit(hit)) useStore.getState().pushToast('info', tr('app.toastMaxPins'));
}
