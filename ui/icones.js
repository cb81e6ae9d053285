// Provisional: the real icons come with the real page.
'use strict';
const ICONES = Object.freeze({});
