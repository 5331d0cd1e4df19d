// The chat screen's thread and composer, wired to the store and the chat routines.
import { useCallback, useEffect, useState } from 'react';
import { openAttachPicker, refitAttachments, resolvePreview, type PreviewRequest } from '../../app/chat/attachments';
import { displayedUsage, requestCompaction, watchCompaction } from '../../app/chat/compaction';
import { sendMessage } from '../../app/chat/send';
import { stopReply } from '../../app/chat/turns';
import { setEphemeralMode } from '../../app/conversations';
import { effectiveModel } from '../../app/models/effectiveModel';
import { isEnginePrepText, loadModel } from '../../app/models/loadModel';
import { setWebSearchActive } from '../../app/offline';
import { hasCompactableHistory } from '../../chat/history';
import { tr } from '../../i18n/useT';
import { isOffline, isOn } from '../../settings/defaults';
import { useStore } from '../../store';
import { AttachmentPreviewDialog } from './AttachmentPreviewDialog';
import { ChatThread } from './ChatThread';
import { Composer } from './Composer';
import { SourcesPins } from './SourcesPins';

export function ChatArea({ onOpenModels }: { onOpenModels(): void }) {
  const s = useStore();
  const [preview, setPreview] = useState<PreviewRequest | null>(null);
  const onPreview = useCallback((r: PreviewRequest) => void resolvePreview(r).then((ok) => ok && setPreview(ok)), []);
  const closePreview = useCallback(() => setPreview(null), []);

  // Refit the attachments when the draft or the context size changes.
  useEffect(() => refitAttachments(), [s.draft, s.settings.context_size]);
  // The idle compaction watcher.
  const usage = displayedUsage(s);
  useEffect(() => watchCompaction(), [usage.pct, s.messages, s.activeId, s.streaming, s.loadingModel, s.screen,
    s.settings.context_size, s.settings.system_prompt, s.conversations, s.projects]);

  const conversation = s.conversations.find((c) => c.id === s.activeId);
  const model = effectiveModel(s);
  const loadStatus = s.loadingModel ? s.statusText || tr('composer.loadingModel') : isEnginePrepText(s.statusText) ? s.statusText : undefined;
  const offline = isOffline(s.settings);
  return (
    <>
      <ChatThread onPreview={onPreview} />
      <Composer
        value={s.draft}
        onChange={s.setDraft}
        onSend={() => void sendMessage()}
        onStop={stopReply}
        streaming={s.streaming}
        canStop={s.streaming && s.streamingConversationId === s.activeId}
        disabled={s.models.length === 0 || s.loadingModel || s.attaching}
        enterToSend={isOn(s.settings.enter_to_send)}
        focusKey={s.focusKey}
        attachments={s.attachments}
        attaching={s.attaching}
        dropActive={s.dropActive}
        onAttach={() => void openAttachPicker()}
        onRemoveAttachment={s.removeAttachment}
        onPreviewAttachment={onPreview}
        contextUsage={usage}
        canCompact={hasCompactableHistory(s.messages)}
        compacting={s.compacting}
        onCompact={() => void requestCompaction({ auto: false })}
        ephemeral={s.ephemeral}
        ephemeralLocked={!!conversation?.project_id}
        onEphemeralChange={(on) => void setEphemeralMode(on)}
        webSearchActive={s.settings.web_search_active === 'true'}
        onWebSearchChange={offline ? undefined : (on) => void setWebSearchActive(on)}
        showIconTips={isOn(s.settings.show_icon_tips)}
        topSlot={s.pinnedHits.length > 0 ? <SourcesPins /> : undefined}
        models={s.models.map((m) => ({ path: m.path, name: m.name }))}
        activeModelPath={model}
        onSelectModel={(path) => void loadModel(path).catch(() => {})}
        onOpenModels={onOpenModels}
        loadStatus={loadStatus}
      />
      {preview && <AttachmentPreviewDialog request={preview} onClose={closePreview} />}
    </>
  );
}
