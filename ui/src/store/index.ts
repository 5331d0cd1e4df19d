// The page's one observable store, made of one slice per domain. Created once when the script
// loads; handlers read its current value (`useStore.getState()`) rather than the value of the
// render that made them. Actions are named and synchronous; native calls live in app/.
import { create } from 'zustand';
import { chatActions } from './slices/chat/actions';
import { initialChatFields } from './slices/chat/state';
import { conversationsActions } from './slices/conversations/actions';
import { initialConversationsFields } from './slices/conversations/state';
import { modelsActions } from './slices/models/actions';
import { initialModelsFields } from './slices/models/state';
import { projectsActions } from './slices/projects/actions';
import { initialProjectsFields } from './slices/projects/state';
import { settingsActions } from './slices/settings/actions';
import { initialSettingsFields } from './slices/settings/state';
import { toastActions } from './slices/toasts/actions';
import { initialToastFields } from './slices/toasts/state';
import { uiActions } from './slices/ui/actions';
import { initialUiFields } from './slices/ui/state';
import type { StoreFields, StoreState } from './types';

/** Every field at its value when the script loads. */
export const initialStoreFields = (): StoreFields => ({
  ...initialUiFields(),
  ...initialConversationsFields(),
  ...initialChatFields(),
  ...initialProjectsFields(),
  ...initialModelsFields(),
  ...initialSettingsFields(),
  ...initialToastFields(),
});

export const createAppStore = () =>
  create<StoreState>()((set) => ({
    ...initialStoreFields(),
    ...uiActions(set),
    ...conversationsActions(set),
    ...chatActions(set),
    ...projectsActions(set),
    ...modelsActions(set),
    ...settingsActions(set),
    ...toastActions(set),
  }));

export const useStore = createAppStore();

export type { StoreState } from './types';
export type { Screen } from './slices/ui/state';
