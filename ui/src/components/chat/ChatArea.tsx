// The chat screen's thread and composer, wired to the store and the chat routines. Each part
// reads only what it shows: a streaming reply renders the thread, not the composer.
import { memo, Suspense, useCallback, useEffect, useMemo, useState } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { openAttachPicker, refitAttachments, resolvePreview, type PreviewRequest } from '../../app/chat/attachments';
import { displayedUsage, requestCompaction, watchCompaction } from '../../app/chat/compaction';
import { sendMessage } from '../../app/chat/send';
import { stopReply } from '../../app/chat/turns';
import { stoppableIn, turnRuns } from '../../app/chat/work';
import { setEphemeralMode } from '../../app/conversations';
import { effectiveModel } from '../../app/models/effectiveModel';
import { switchConversationModel } from '../../app/models/downloads';
import { loadStatusLine } from '../../app/models/loadModel';
import { setWebSearchActive } from '../../app/offline';
import { hasCompactableHistory } from '../../chat/history';
import { tr } from '../../i18n/useT';
import { isOffline, isOn } from '../../settings/defaults';
import { useStore } from '../../store';
import { AttachmentPreviewDialog } from './AttachmentPreviewDialog';
import { ChatThread } from './ChatThread';
import { Composer } from './Composer';
import { SourcesPins } from './SourcesPins';

/** The idle compaction watcher: runs again whenever what it reads changes. Draws nothing. */
const CompactionWatcher = memo(function CompactionWatcher() {
  const pct = useStore((s) => displayedUsage(s).pct);
  const w = useStore(useShallow((s) => [s.messages, s.activeId, s.streaming, s.work.phase, s.loadingModel, s.screen,
    s.settings.context_size, s.settings.system_prompt, s.conversations, s.projects]));
  useEffect(() => watchCompaction(), [pct, ...w]);
  return null;
});

const sendNow = () => void sendMessage();
const attach = () => void openAttachPicker();
const compactNow = () => void requestCompaction({ auto: false });
const setEphemeral = (on: boolean) => void setEphemeralMode(on);
const setWebSearch = (on: boolean) => void setWebSearchActive(on);
// Choosing a model moves the open conversation to it; failures are shown by the switch itself.
const selectModel = (path: string) => void switchConversationModel(path).catch(() => {});

export const ChatArea = memo(function ChatArea({ onOpenModels }: { onOpenModels(): void }) {
  const s = useStore(useShallow((s) => ({
    draft: s.draft, setDraft: s.setDraft, turnRuns: turnRuns(s.work), canStop: stoppableIn(s.work, s.activeId),
    waiting: s.work.phase === 'compacting', activeId: s.activeId, models: s.models, loadingModel: s.loadingModel, attaching: s.attaching, settings: s.settings,
    focusKey: s.focusKey, attachments: s.attachments, dropActive: s.dropActive, removeAttachment: s.removeAttachment,
    compacting: s.compacting, ephemeral: s.ephemeral, pinnedHits: s.pinnedHits,
  })));
  // The composer shows the percentage only: it is drawn again when that changes, not at each
  // frame of a streaming reply.
  const pct = useStore((st) => displayedUsage(st).pct);
  const usage = useMemo(() => ({ pct }), [pct]);
  const canCompact = useStore((st) => hasCompactableHistory(st.messages));
  const inProject = useStore((st) => !!st.conversations.find((c) => c.id === st.activeId)?.project_id);
  const model = useStore(effectiveModel);
  const [preview, setPreview] = useState<PreviewRequest | null>(null);
  const onPreview = useCallback((r: PreviewRequest) => void resolvePreview(r).then((ok) => ok && setPreview(ok)), []);
  const closePreview = useCallback(() => setPreview(null), []);

  // Refit the attachments when the draft or the context size changes.
  useEffect(() => refitAttachments(), [s.draft, s.settings.context_size]);

  const models = useMemo(() => s.models.map((m) => ({ path: m.path, name: m.name })), [s.models]);
  const loadStatus = useStore(loadStatusLine);
  const offline = isOffline(s.settings);
  return (
    <>
      <CompactionWatcher />
      {/* Until the Markdown renderer's code is here, an empty thread holds the place. */}
      <Suspense fallback={<div className="thread" />}>
        <ChatThread onPreview={onPreview} />
      </Suspense>
      <Composer
        value={s.draft}
        onChange={s.setDraft}
        onSend={sendNow}
        onStop={stopReply}
        streaming={s.turnRuns}
        canStop={s.canStop}
        waitingText={s.waiting ? tr('app.statusCompacting') : undefined}
        disabled={s.models.length === 0 || s.loadingModel || s.attaching}
        enterToSend={isOn(s.settings.enter_to_send)}
        focusKey={s.focusKey}
        attachments={s.attachments}
        attaching={s.attaching}
        dropActive={s.dropActive}
        onAttach={attach}
        onRemoveAttachment={s.removeAttachment}
        onPreviewAttachment={onPreview}
        contextUsage={usage}
        canCompact={canCompact}
        compacting={s.compacting}
        onCompact={compactNow}
        ephemeral={s.ephemeral}
        ephemeralLocked={inProject}
        onEphemeralChange={setEphemeral}
        webSearchActive={s.settings.web_search_active === 'true'}
        onWebSearchChange={offline ? undefined : setWebSearch}
        showIconTips={isOn(s.settings.show_icon_tips)}
        topSlot={s.pinnedHits.length > 0 ? <SourcesPins /> : undefined}
        models={models}
        activeModelPath={model}
        onSelectModel={selectModel}
        onOpenModels={onOpenModels}
        loadStatus={loadStatus}
      />
      {preview && <AttachmentPreviewDialog request={preview} onClose={closePreview} />}
    </>
  );
});
