// Draws the application into the page, over the static start-up shell of index.html.
import { createRoot } from 'react-dom/client';
import { Root } from './components/Root';

export function start(root: HTMLElement): void {
  createRoot(root).render(<Root />);
}
