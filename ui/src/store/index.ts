// The page's one observable store, made of one slice per domain. Created once when the script
// loads; handlers read its current value (`useStore.getState()`) rather than the value of the
// render that made them. Actions are named and synchronous; native calls live in app/.
import { create } from 'zustand';
import { chatActions } from './slices/chat/actions';
import { initialChatFields } from './slices/chat/state';
import { composerActions } from './slices/composer/actions';
import { initialComposerFields } from './slices/composer/state';
import { conversationsActions } from './slices/conversations/actions';
import { initialConversationsFields } from './slices/conversations/state';
import { modelsActions } from './slices/models/actions';
import { initialModelsFields } from './slices/models/state';
import { projectsActions } from './slices/projects/actions';
import { initialProjectsFields } from './slices/projects/state';
import { resetActions } from './slices/reset/actions';
import { settingsActions } from './slices/settings/actions';
import { initialSettingsFields } from './slices/settings/state';
import { toastActions } from './slices/toasts/actions';
import { initialToastFields } from './slices/toasts/state';
import { statsActions } from './slices/stats/actions';
import { initialStatsFields } from './slices/stats/state';
import { dialogsActions } from './slices/dialogs/actions';
import { initialDialogsFields } from './slices/dialogs/state';
import { downloadsActions } from './slices/downloads/actions';
import { initialDownloadsFields } from './slices/downloads/state';
import { searchActions } from './slices/search/actions';
import { initialSearchFields } from './slices/search/state';
import { uiActions } from './slices/ui/actions';
import { initialUiFields } from './slices/ui/state';
import type { StoreFields, StoreState } from './types';

/** Every field at its value when the script loads. */
export const initialStoreFields = (): StoreFields => ({
  ...initialUiFields(),
  ...initialConversationsFields(),
  ...initialChatFields(),
  ...initialComposerFields(),
  ...initialProjectsFields(),
  ...initialModelsFields(),
  ...initialSettingsFields(),
  ...initialToastFields(),
  ...initialStatsFields(),
  ...initialDialogsFields(),
  ...initialDownloadsFields(),
  ...initialSearchFields(),
});

export const createAppStore = () =>
  create<StoreState>()((set, get) => ({
    ...initialStoreFields(),
    ...uiActions(set),
    ...conversationsActions(set),
    ...chatActions(set),
    ...composerActions(set),
    ...projectsActions(set),
    ...modelsActions(set),
    ...settingsActions(set),
    ...toastActions(set),
    ...statsActions(set),
    ...dialogsActions(set),
    ...downloadsActions(set),
    ...searchActions(set, get),
    ...resetActions(set, initialStoreFields),
  }));

export const useStore = createAppStore();

export type { StoreState } from './types';
export type { Screen } from './slices/ui/state';
