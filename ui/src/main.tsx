import { routeFor } from './routing';
import { startKeyProbe } from './state/keyProbe';

// Lets start-up measurements see when the page's own script first ran.
performance.mark('vireo-first-script');
// The entry stays small so that it runs early: the main window's first question
// to the backend leaves while the rest of the page's code still arrives.
if (routeFor(window.location.pathname, window.location.hash) === 'main') startKeyProbe();
void import('./app').then(({ startApp }) => startApp(document, window.location));
