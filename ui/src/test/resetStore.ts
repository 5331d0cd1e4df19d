import { useStore } from '../store';
import { initialAppFields } from '../store/slices/app/state';
import { initialSettingsFields } from '../store/slices/settings/state';
import { initialToastFields } from '../store/slices/toasts/state';

/** Puts the page's store back to its state at script load. */
export function resetStore(): void {
  useStore.setState({ ...initialAppFields(), ...initialSettingsFields(), ...initialToastFields() });
}
