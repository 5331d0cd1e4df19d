// A component's place on the layer stack while `open`: Escape calls its latest `escape`, and
// a modal layer gives the focus back, when it closes, to what had it when it opened.
import { useEffect, useRef, type RefObject } from 'react';
import { openLayer } from '../app/layers';

export function useLayer(open: boolean, escape: () => void, kind: { modal: true; root: RefObject<HTMLElement | null> } | { modal: false }) {
  const latest = useRef(escape);
  latest.current = escape;
  const root = kind.modal ? kind.root : null;
  const modal = kind.modal;
  // Read as the layer opens, before its own field takes the focus.
  const opened = useRef<{ open: boolean; opener: Element | null }>({ open: false, opener: null });
  if (open && !opened.current.open) opened.current.opener = document.activeElement;
  opened.current.open = open;
  useEffect(() => {
    if (!open) return;
    const opener = opened.current.opener;
    const close = openLayer({ escape: () => latest.current(), modal, transient: !modal, root: () => root?.current ?? null });
    return () => {
      close();
      if (!modal || !(opener instanceof HTMLElement) || !opener.isConnected) return;
      const at = document.activeElement;
      // Only when the focus was left in the closed layer or fell to the page.
      if (!at || at === document.body || !at.isConnected || root?.current?.contains(at)) opener.focus();
    };
  }, [open, modal, root]);
}
