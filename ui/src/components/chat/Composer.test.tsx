// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { isTypingElsewhere } from './Composer';

afterEach(() => {
  document.body.innerHTML = '';
});

describe('isTypingElsewhere', () => {
  const cases: [string, string, boolean][] = [
    ['nothing focused', '', false],
    ['the composer itself', 'own', false],
    ['a rename field', 'input', true],
    ['another text area', 'textarea', true],
    ['a select', 'select', true],
    ['a button', 'button', false],
  ];
  it.each(cases)('%s', (_name, focused, expected) => {
    document.body.innerHTML = '<textarea id="own"></textarea><input /><textarea id="other"></textarea><select><option>a</option></select><button>b</button>';
    const own = document.getElementById('own');
    const target = focused === 'own' ? own : focused === 'textarea' ? document.getElementById('other') : focused ? document.querySelector(focused) : null;
    (target as HTMLElement | null)?.focus();
    expect(isTypingElsewhere(own)).toBe(expected);
  });
});
