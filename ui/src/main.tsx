import { createRoot } from 'react-dom/client';
import { Root } from './components/Root';
import { installPlatformClasses } from './platform';
import './styles/index.css';
import './styles/chat.css';

installPlatformClasses();
// The page is an application, not a document: no browser context menu.
document.addEventListener('contextmenu', (e) => e.preventDefault());

createRoot(document.getElementById('root')!).render(<Root />);
