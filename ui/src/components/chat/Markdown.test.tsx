// @vitest-environment jsdom
import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { useStore } from '../../store';
import { createFakeBridge, installFakeBridge } from '../../test/fakeBridge';
import { resetStore } from '../../test/resetStore';
import { splitBlocks } from '../../chat/markdownBlocks';
import { Markdown } from './Markdown';

afterEach(() => {
  cleanup();
  resetStore();
  delete window.__QUOREL__;
});

const html = (text: string, french = true) => render(<Markdown text={text} french={french} />).container;

describe('reply rendering', () => {
  it('spaces French punctuation in text only, never in code, links or footnote labels', () => {
    const c = html('Bonjour!Comment vas-tu? `a:b!` et https://ex.example/a:b?x=1 **gras**!\n\nNote[^1]:\n\n[^1]: Vrai!');
    const p = c.querySelector('p')!;
    expect(p.textContent).toContain('Bonjour ! Comment vas-tu ?');
    expect(c.querySelector('code')!.textContent).toBe('a:b!');
    expect(c.querySelector('a.md-link')!.textContent).toBe('https://ex.example/a:b?x=1');
    expect(p.textContent).toContain('gras !');
    expect(c.querySelector('section')).toBeTruthy();
  });

  it('leaves English text unchanged', () => {
    expect(html('Hello!World', false).textContent).toBe('Hello!World');
  });

  it('loads no image: its alt text, as a link for an http address', () => {
    const c = html('![un chat](https://img.example/c.png) ![local](file:///x.png)');
    expect(c.querySelector('img')).toBeNull();
    expect(c.querySelector('a.md-link')!.textContent).toBe('un chat');
    expect(c.querySelector('.md-image-alt')!.textContent).toBe('local');
  });

  it('renders no raw HTML and no rule; tables and task lists render', () => {
    const c = html('<b>gras</b>\n\n---\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n- [x] fait');
    expect(c.querySelector('b')).toBeNull();
    expect(c.querySelector('hr')).toBeNull();
    expect(c.querySelectorAll('td')).toHaveLength(2);
    expect(c.querySelector('input[type="checkbox"]')).toBeTruthy();
  });

  it('a link opens natively and never navigates; offline, the error toast shows', async () => {
    const fake = installFakeBridge(createFakeBridge({ open_external_url: () => { throw 'Mode hors-ligne activé : aucune connexion réseau.'; } }));
    const c = html('[site](https://ex.example) [rien](javascript:alert(1))');
    const [site, none] = Array.from(c.querySelectorAll('a'));
    expect(none.getAttribute('href')).toBeNull();
    fireEvent.click(none);
    fireEvent.click(site);
    await new Promise((r) => setTimeout(r, 0));
    expect(fake.calls).toEqual([{ cmd: 'open_external_url', args: { url: 'https://ex.example' } }]);
    expect(useStore.getState().toasts.map((t) => t.message)).toEqual(['Mode hors-ligne activé : connexion réseau indisponible pour cette action.']);
  });

  it('splits at blank lines outside code and keeps references whole', () => {
    expect(splitBlocks('a\n\nb\n\n```\nx\n\ny\n```\n\nc')).toEqual(['a\n', 'b\n', '```\nx\n\ny\n```\n', 'c']);
    // a loose list stays whole, so that it is drawn as one list
    expect(splitBlocks('- a\n\n- b')).toEqual(['- a\n\n- b']);
    expect(splitBlocks('- a\n\n    suite\n\n- b\n\nFin')).toEqual(['- a\n\n    suite\n\n- b\n', 'Fin']);
    // a numbered list stays whole, so that its items are numbered on
    expect(splitBlocks('1. a\n\n    suite\n\n1. b\n\nFin')).toEqual(['1. a\n\n    suite\n\n1. b\n', 'Fin']);
    expect(splitBlocks('1. a\n\n- b\n\n1) c')).toEqual(['1. a\n', '- b\n', '1) c']);
    // a fence ends at a fence of its own mark, at least as long
    expect(splitBlocks('````md\n```js\nx\n\ny\n```\n\n````\n\nFin')).toEqual(['````md\n```js\nx\n\ny\n```\n\n````\n', 'Fin']);
    expect(splitBlocks('~~~\n```\n\n~~~\n\nFin')).toEqual(['~~~\n```\n\n~~~\n', 'Fin']);
    expect(splitBlocks('a[^1]\n\n[^1]: n')).toHaveLength(1);
  });

  it('a reply drawn token by token ends as the same page as the finished reply drawn at once', () => {
    const reply = '# Titre\n\nUn **mot**!Puis\n\n- a\n- b\n\n```js\nx\n\ny\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nFin.';
    const { container, rerender } = render(<Markdown text="" french streaming />);
    for (let i = 1; i <= reply.length; i += 3) rerender(<Markdown text={reply.slice(0, i)} french streaming />);
    rerender(<Markdown text={reply} french />);
    const streamed = container.innerHTML;
    cleanup();
    expect(streamed).toBe(html(reply).innerHTML);
  });
});
