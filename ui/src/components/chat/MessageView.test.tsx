// @vitest-environment jsdom
// Replies as the thread draws them: the clean-up, the French spacing and the Markdown renderer
// together, in the interface language.
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { useStore } from '../../store';
import { resetStore } from '../../test/resetStore';
import type { Message } from '../../types';
import { MessageView } from './MessageView';

afterEach(() => {
  cleanup();
  resetStore();
});

const message = (role: Message['role'], content: string): Message => ({
  id: 'm1', conversation_id: 'c1', role, content, created_at: '2026-01-01T00:00:00Z',
});

async function show(role: Message['role'], content: string, lang: 'fr' | 'en'): Promise<HTMLElement> {
  useStore.getState().patchSettings({ ui_lang: lang });
  const noop = () => {};
  const { container, findByText } = render(
    <MessageView message={message(role, content)} streaming={false} firstReply={false} canResume={false}
      canRegenerate={false} canEditTurn={false} canDeleteTurn={false} showIconTips={false} onResume={noop}
      onRegenerate={noop} onEditResend={noop} onDeleteTurn={noop} onPreviewAttachment={noop} />,
  );
  // The renderer is a chunk of its own, fetched on first use: slow on a loaded machine.
  if (role === 'assistant') await findByText((_, el) => el?.classList.contains('md') ?? false, {}, { timeout: 15000 });
  return container;
}

const reply = (content: string, lang: 'fr' | 'en') => show('assistant', content, lang);
const links = (c: HTMLElement) => Array.from(c.querySelectorAll('a.md-link')).map((a) => [a.textContent, a.getAttribute('href')]);

describe('links and images in a reply', () => {
  it.each(['fr', 'en'] as const)('keep their text and target (%s)', async (lang) => {
    const c = await reply('Voir [le site officiel](https://www.service-public.fr/particuliers) et ![photo](https://exemple.fr/chat.png), ou (https://a.example/x).', lang);
    expect(links(c)).toEqual([
      ['le site officiel', 'https://www.service-public.fr/particuliers'],
      ['photo', 'https://exemple.fr/chat.png'],
      ['https://a.example/x', 'https://a.example/x'],
    ]);
    expect(c.textContent).not.toContain('](');
    expect(c.textContent).toContain('ou https://a.example/x.');
  });
});

describe('French spacing in the rendered reply', () => {
  it.each([
    ['Bonjour!**Comment** ça va?', 'Bonjour ! Comment ça va ?'],
    ['Attention:*vraiment* lu', 'Attention : vraiment lu'],
    ['Quoi?`code` ici', 'Quoi ? code ici'],
    ['rendez-vous à 10:30 puis 16:9!', 'rendez-vous à 10:30 puis 16:9 !'],
    ['Note:voici', 'Note : voici'],
  ])('%j shows %j', async (text, want) => {
    expect((await reply(text, 'fr')).querySelector('p')!.textContent).toBe(want);
  });

  it('leaves the English reply as written', async () => {
    expect((await reply('Hello!**World** at 10:30', 'en')).querySelector('p')!.textContent).toBe('Hello!World at 10:30');
  });

  it.each([
    ['fr', 'Notes de bas de page'],
    ['en', 'Footnotes'],
  ] as const)('names the footnote section in the interface language (%s)', async (lang, heading) => {
    const c = await reply('Texte[^1].\n\n[^1]: La note.', lang);
    expect(c.querySelector('section.footnotes h2')!.textContent).toBe(heading);
  });
});

describe('the summary divider', () => {
  it.each([
    ['fr', 'Discussion résumée'],
    ['en', 'Chat summarised'],
  ] as const)('reads the summary title and never its text (%s)', async (lang, title) => {
    const c = await show('summary', 'Résumé secret de la discussion', lang);
    expect(c.textContent).toBe(title);
  });
});
