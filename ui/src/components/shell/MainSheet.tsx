// The sheet drawn over the chat for each sheet screen.
import type { Screen } from '../../store';
import { ModelSheet } from '../models/ModelSheet';
import { AssistantSheet } from '../settings/AssistantSheet';
import { GeneralSheet } from '../settings/GeneralSheet';
import { PersonalizationSheet } from '../settings/PersonalizationSheet';
import { SourcesSheet } from '../sources/SourcesSheet';
import { StatsSheet } from '../stats/StatsSheet';

const SHEETS: Partial<Record<Screen, () => React.JSX.Element>> = {
  models: ModelSheet,
  sources: SourcesSheet,
  stats: StatsSheet,
  settings: GeneralSheet,
  assistant: AssistantSheet,
  personalization: PersonalizationSheet,
};

export function MainSheet({ screen }: { screen: Screen }) {
  const Sheet = SHEETS[screen];
  return Sheet ? (
    <div className="main-sheet">
      <Sheet />
    </div>
  ) : null;
}
