import type { ChatActions } from './slices/chat/actions';
import type { ChatFields } from './slices/chat/state';
import type { ComposerActions } from './slices/composer/actions';
import type { ComposerFields } from './slices/composer/state';
import type { ConversationsActions } from './slices/conversations/actions';
import type { ConversationsFields } from './slices/conversations/state';
import type { ModelsActions } from './slices/models/actions';
import type { ModelsFields } from './slices/models/state';
import type { ProjectsActions } from './slices/projects/actions';
import type { ProjectsFields } from './slices/projects/state';
import type { ResetActions } from './slices/reset/actions';
import type { SettingsActions } from './slices/settings/actions';
import type { SettingsFields } from './slices/settings/state';
import type { ToastActions } from './slices/toasts/actions';
import type { ToastFields } from './slices/toasts/state';
import type { StatsActions } from './slices/stats/actions';
import type { StatsFields } from './slices/stats/state';
import type { DialogsActions } from './slices/dialogs/actions';
import type { DialogsFields } from './slices/dialogs/state';
import type { DownloadsActions } from './slices/downloads/actions';
import type { DownloadsFields } from './slices/downloads/state';
import type { SearchActions } from './slices/search/actions';
import type { SearchFields } from './slices/search/state';
import type { UiActions } from './slices/ui/actions';
import type { UiFields } from './slices/ui/state';

export type StoreFields = UiFields & ConversationsFields & ChatFields & ComposerFields & ProjectsFields & ModelsFields &
  SettingsFields & ToastFields & StatsFields & DialogsFields & DownloadsFields & SearchFields;

export type StoreActions = UiActions & ConversationsActions & ChatActions & ComposerActions & ProjectsActions & ModelsActions &
  SettingsActions & ToastActions & StatsActions & DialogsActions & DownloadsActions & SearchActions & ResetActions;

export type StoreState = StoreFields & StoreActions;

export type StoreSet = (
  partial: Partial<StoreState> | ((s: StoreState) => Partial<StoreState>),
) => void;
