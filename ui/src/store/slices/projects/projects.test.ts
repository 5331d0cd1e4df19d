import { describe, expect, it } from 'vitest';
import { createAppStore } from '../../index';

describe('projects slice', () => {
  it('keeps memories and folders per project and forgets a deleted one', () => {
    const store = createAppStore();
    store.getState().setProjectMemories('p1', []);
    store.getState().setProjectFolders('p1', []);
    store.getState().setProjectFolders('p2', []);
    store.getState().forgetProject('p1');
    expect(store.getState().memoriesByProject).toEqual({});
    expect(Object.keys(store.getState().foldersByProject)).toEqual(['p2']);
  });
});
