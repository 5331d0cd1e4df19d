// The page's entry: small on purpose. The shell in index.html is already painted; this listens
// for the store's damage, starts the start-up reads, then loads the application, whose script is
// the bulk of the page.
import { startBootCallsEarly } from './app/bootCalls';
import { listenForStoreDamage } from './app/storeDamageHeard';
import { installPlatformClasses } from './platform';
import './styles/index.css';
import './styles/chat.css';

listenForStoreDamage();
startBootCallsEarly();
installPlatformClasses();
// The page is an application, not a document: no browser context menu.
document.addEventListener('contextmenu', (e) => e.preventDefault());

void import('./start').then((m) => m.start(document.getElementById('root')!));
