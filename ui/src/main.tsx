import { startApp } from './app';

startApp(document, window.location);
