/// <reference types="svelte" />
/// <reference types="vite/client" />

declare const __TK_VERSION__: string;
declare const __TK_UPDATE_HOST__: string;
