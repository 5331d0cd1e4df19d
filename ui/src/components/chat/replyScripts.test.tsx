// @vitest-environment jsdom
// Replies in other scripts through the whole reply pipeline: emphasis beside Chinese, Japanese
// and Korean punctuation, each block's own direction, and the French spacing of grouped marks
// and bare addresses.
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { prepareReplyText } from '../../chat/replyText';
import { Markdown } from './Markdown';

afterEach(cleanup);

const drawn = (text: string, french = false) =>
  render(<Markdown text={prepareReplyText(text, false)} french={french} />).container;

describe('emphasis beside CJK punctuation', () => {
  it.each([
    ['**注意：**这一点很重要。', '注意：', '这一点很重要。'],
    ['**第一步。**然后继续。', '第一步。', '然后继续。'],
    ['**「重要」**なポイント', '「重要」', 'なポイント'],
    ['选择**“完全安装”**。', '“完全安装”', '选择'],
    ['**참고:**다음', '참고:', '다음'],
    ['*注意：*这一点很重要。', '注意：', '这一点很重要。'],
  ])('%j draws its emphasis', (text, emphasised, rest) => {
    for (const french of [false, true]) {
      const c = drawn(text, french);
      const strong = c.querySelector('strong, em');
      expect(strong?.textContent).toBe(emphasised);
      expect(c.textContent).not.toContain('*');
      expect(c.textContent).toContain(rest);
      cleanup();
    }
  });
});

describe('the direction of each block', () => {
  const arabic = 'لعرض الملفات، استخدم الأمر `ls -la` في الطرفية.';
  const hebrew = 'כדי להציג את הקבצים, השתמשו בפקודה `ls -la` במסוף.';
  it.each([
    ['a paragraph', `${arabic}\n\nAnd in English.`, 'p'],
    ['list items', `- ${hebrew}\n- Un point en français`, 'li'],
    ['a heading', `## ${arabic}`, 'h2'],
    ['table cells', `| ${hebrew} | b |\n| --- | --- |\n| ${arabic} | d |`, 'th, td'],
  ])('%s take their direction from their own text', (_, text, selector) => {
    const blocks = [...drawn(text).querySelectorAll(selector)];
    expect(blocks.length).toBeGreaterThan(0);
    for (const b of blocks) expect(b.getAttribute('dir')).toBe('auto');
  });

  it('leaves code to read left to right', () => {
    const c = drawn(`\`\`\`sh\n# ${arabic}\nls -la\n\`\`\``);
    expect(c.querySelector('pre')!.hasAttribute('dir')).toBe(false);
    expect(c.querySelector('pre code')!.hasAttribute('dir')).toBe(false);
  });
});

describe('French spacing', () => {
  it.each([
    ['Vraiment?!', 'Vraiment ?!'],
    ['Quoi!?Non', 'Quoi !? Non'],
    ['Non!!!', 'Non !!!'],
    ['Allez sur exemple.fr/page?id=3 pour voir', 'Allez sur exemple.fr/page?id=3 pour voir'],
    ['Voir exemple.fr?lang=fr;page=2 ici', 'Voir exemple.fr?lang=fr;page=2 ici'],
    ['Le site exemple.fr/aide!', 'Le site exemple.fr/aide !'],
    ['Bonjour!Comment vas-tu?', 'Bonjour ! Comment vas-tu ?'],
    ['Fichier notes.txt:12 lu', 'Fichier notes.txt:12 lu'],
  ])('%j reads %j', (text, want) => {
    expect(drawn(text, true).querySelector('p')!.textContent).toBe(want);
  });
});
