import { forgetMeaningModel } from '../app/sources/meaningModel';
import { forgetKnownRoots } from '../app/sources/sourcesScreen';
import { initialStoreFields, useStore } from '../store';

/** Puts the page's store back to its state at script load. */
export function resetStore(): void {
  useStore.setState(initialStoreFields());
  forgetKnownRoots();
  forgetMeaningModel();
}
