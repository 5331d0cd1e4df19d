// The sheet drawn over the chat for each sheet screen.
import { Suspense } from 'react';
import type { Screen } from '../../store';
import {
  LazyAssistantSheet, LazyGeneralSheet, LazyModelSheet, LazyPersonalizationSheet, LazySourcesSheet, LazyStatsSheet,
} from '../lazyScreens';

const SHEETS: Partial<Record<Screen, React.ComponentType>> = {
  models: LazyModelSheet,
  sources: LazySourcesSheet,
  stats: LazyStatsSheet,
  settings: LazyGeneralSheet,
  assistant: LazyAssistantSheet,
  personalization: LazyPersonalizationSheet,
};

export function MainSheet({ screen }: { screen: Screen }) {
  const Sheet = SHEETS[screen];
  // One scroll box per sheet: each opens at its top, not at the previous sheet's place.
  return Sheet ? (
    <div className="main-sheet" key={screen}>
      <Suspense fallback={null}>
        <Sheet />
      </Suspense>
    </div>
  ) : null;
}
