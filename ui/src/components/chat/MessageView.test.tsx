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
      canRegenerate={false} canEditTurn={false} canDeleteTurn={false} showIconTips={false} onResume={noop} onSaveUnsaved={noop}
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

describe('code in a reply', () => {
  const code = (c: HTMLElement) => Array.from(c.querySelectorAll('pre code')).map((e) => e.textContent);

  it.each(['fr', 'en'] as const)('a list item ending in a fenced block keeps the sentence after it out of the code (%s)', async (lang) => {
    const c = await reply('1. Ouvrez un terminal.\n2. Installez :\n   ```sh\n   npm i\n   ```\n   Puis lancez-le!', lang);
    expect(code(c)).toEqual(['npm i\n']);
    expect(c.textContent).not.toContain('```');
    const items = c.querySelectorAll('ol > li');
    expect(items).toHaveLength(2);
    expect(items[1].textContent!.trim().endsWith(lang === 'fr' ? 'Puis lancez-le !' : 'Puis lancez-le!')).toBe(true);
  });

  it.each(['fr', 'en'] as const)('a four-backtick block holding a three-backtick one stays one block, untouched (%s)', async (lang) => {
    const inner = '```js\nconst a = b?c:d;\n\nalert("Fin!Oui");\n```';
    const c = await reply(`Exemple:\n\n\`\`\`\`markdown\n${inner}\n\`\`\`\`\n\nSuite!`, lang);
    expect(code(c)).toEqual([inner + '\n']);
    expect(c.querySelector('p:last-child')!.textContent).toBe(lang === 'fr' ? 'Suite !' : 'Suite!');
  });

  it.each(['fr', 'en'] as const)('a tilde block is code: no address, spacing or rule rewritten (%s)', async (lang) => {
    const block = 'return (https://x.fr/y);\nx = a?b:c;\n---';
    const c = await reply(`~~~\n${block}\n~~~\nVoir (https://x.fr/z)!`, lang);
    expect(code(c)).toEqual([block + '\n']);
    expect(links(c)).toEqual([['https://x.fr/z', 'https://x.fr/z']]);
  });

  it.each(['fr', 'en'] as const)('inline code keeps its address and its spacing (%s)', async (lang) => {
    const c = await reply('Tapez `(https\u202f://a.example)` puis https\u202f://b.example/x!', lang);
    expect(c.querySelector('p code')!.textContent).toBe('(https\u202f://a.example)');
    expect(links(c)).toEqual([['https://b.example/x', 'https://b.example/x']]);
  });

  it.each([
    ['1.\n\n1.\n\n1.', 3],
    ['1. Un\n\n1. Deux\n\n   suite\n\n1. Trois', 3],
    ['1) Un\n\n2) Deux', 2],
  ])('a loose numbered list %j is one list, numbered on', async (text, items) => {
    for (const lang of ['fr', 'en'] as const) {
      const c = await reply(text, lang);
      expect(c.querySelectorAll('ol')).toHaveLength(1);
      expect(c.querySelectorAll('ol > li')).toHaveLength(items);
      cleanup();
    }
  });

  it('a reply streamed token by token ends drawn as the finished reply', async () => {
    const text = '  Voici:\n\n  ````md\n  ```js\n  x\n\n  y\n  ```\n  ````\n\n  1. a\n\n  1. b\n\n  ~~~\n  (https://x.fr)\n  ~~~\n\n  Fin!';
    const whole = (await reply(text, 'fr')).querySelector('.md')!.innerHTML;
    cleanup();
    useStore.getState().patchSettings({ ui_lang: 'fr' });
    const noop = () => {};
    const view = (content: string, streaming: boolean) => (
      <MessageView message={message('assistant', content)} streaming={streaming} firstReply={false} canResume={false}
        canRegenerate={false} canEditTurn={false} canDeleteTurn={false} showIconTips={false} onResume={noop} onSaveUnsaved={noop}
        onRegenerate={noop} onEditResend={noop} onDeleteTurn={noop} onPreviewAttachment={noop} />
    );
    const { container, rerender } = render(view(text.slice(0, 1), true));
    for (let i = 2; i <= text.length; i += 2) rerender(view(text.slice(0, i), true));
    rerender(view(text, false));
    expect(container.querySelector('.md')!.innerHTML).toBe(whole);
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

describe('attachment chips of a stored message', () => {
  const stored = '<!--quorel:attach:v1-->\n' +
    JSON.stringify({
      files: [
        { name: 'long.txt', kind: 'text', truncated: false, excerpted: true, preview: 'a' },
        { name: 'cut.txt', kind: 'text', truncated: true, excerpted: false, preview: 'b' },
        { name: 'plain.txt', kind: 'text', truncated: false, excerpted: false, preview: 'c' },
      ],
      body: 'Lis ça',
    }) + '\n<!--quorel:llm-->\nPièces jointes :\n\n## long.txt (extrait)\n\na';
  it.each([
    ['fr', ['long.txt (extrait)', 'cut.txt (tronqué)', 'plain.txt']],
    ['en', ['long.txt (excerpt)', 'cut.txt (truncated)', 'plain.txt']],
  ] as const)('are marked in the interface language (%s)', async (lang, want) => {
    const c = await show('user', stored, lang);
    expect(Array.from(c.querySelectorAll('.message-file')).map((b) => b.textContent)).toEqual(want);
  });
});
