// @vitest-environment jsdom
// A title the app wrote itself follows the interface language; a title the user gave stays.
import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useStore } from '../../store';
import { CONVERSATION, installed } from '../../test/bootFixtures';
import { createFakeBridge, installFakeBridge } from '../../test/fakeBridge';
import { resetStore } from '../../test/resetStore';
import { Root } from '../Root';

const titles = () => Array.from(document.querySelectorAll('.conv-title')).map((e) => e.textContent);

beforeEach(async () => {
  resetStore();
  installFakeBridge(createFakeBridge({
    ...installed(),
    list_conversations: () => [
      { ...CONVERSATION, id: 'c1', title: 'Nouvelle conversation' },
      { ...CONVERSATION, id: 'c2', title: 'New conversation' },
      { ...CONVERSATION, id: 'c3', title: 'Nouvelle conversation sur le jardin' },
    ],
    rename_conversation: () => null,
  }));
  render(<Root />);
  await waitFor(() => expect(useStore.getState().screen).toBe('chat'));
});
afterEach(() => {
  cleanup();
  delete window.__QUOREL__;
});

describe('the titles the app wrote', () => {
  it('follow the interface language, and the user’s own stay as written', async () => {
    await waitFor(() => expect(titles()).toEqual(['Nouvelle conversation', 'Nouvelle conversation', 'Nouvelle conversation sur le jardin']));
    act(() => useStore.getState().patchSettings({ ui_lang: 'en' }));
    expect(titles()).toEqual(['New conversation', 'New conversation', 'Nouvelle conversation sur le jardin']);
    expect(screen.queryByText('Nouvelle conversation')).toBeNull();
  });
});
