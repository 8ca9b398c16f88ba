import { startApp } from './app';

// Lets start-up measurements see when the page's own script first ran.
performance.mark('vireo-first-script');
startApp(document, window.location);
