// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { createFakeBridge, installFakeBridge } from '../test/fakeBridge';
import { call, commandArgs, subscribe, type CommandName } from './commands';

afterEach(() => {
  delete window.__QUOREL__;
});

describe('the command map', () => {
  it.each<[CommandName, Record<string, unknown>, Record<string, unknown>]>([
    ['get_boot', {}, {}],
    ['set_setting', { key: 'a', value: 'b' }, { key: 'a', value: 'b' }],
    ['create_conversation', { title: 'T' }, { title: 'T', modelPath: null, projectId: null, ephemeral: false }],
    ['chat_stream', { conversationId: 'c', messages: [] },
      { conversationId: 'c', messages: [], temperature: null, imageDataUrls: null, continueMessageId: null }],
    ['search_sources', { query: 'q', limit: null }, { query: 'q', limit: 20, offset: 0, scope: 'all', projectId: null }],
    ['search_sources', { query: 'q', limit: 8, scope: 'files' }, { query: 'q', limit: 8, offset: 0, scope: 'files', projectId: null }],
    ['list_indexed_files', { folderNames: ['Bureau'], folderName: 'x' },
      { projectId: null, pathPrefix: null, folderName: null, folderNames: ['Bureau'], limit: 40 }],
    ['add_user_message', { conversationId: 'c', content: 'x', localSources: [] }, { conversationId: 'c', content: 'x', localSources: null }],
    ['compact_chat', { conversationId: 'c' }, { conversationId: 'c', beforeMessageId: null }],
    ['get_usage_stats', { range: '7d' }, { range: '7d', start: null, end: null }],
    ['set_conversation_project', { id: 'c' }, { id: 'c', projectId: null }],
  ])('%s %j is sent as %j', (cmd, args, sent) => {
    expect(commandArgs(cmd, args)).toEqual(sent);
  });

  it('calls through the bridge and passes events with their payloads', async () => {
    const fake = installFakeBridge(createFakeBridge({ rename_conversation: () => null }));
    await expect(call('rename_conversation', { id: 'c', title: 'T' })).resolves.toBeNull();
    expect(fake.calls).toEqual([{ cmd: 'rename_conversation', args: { id: 'c', title: 'T' } }]);
    const seen: string[] = [];
    const off = await subscribe('chat:token', (p) => seen.push(p.token));
    fake.emit('chat:token', { conversation_id: 'c', message_id: 'm', token: 'ab' });
    off();
    fake.emit('chat:token', { conversation_id: 'c', message_id: 'm', token: 'cd' });
    expect(seen).toEqual(['ab']);
  });
});
