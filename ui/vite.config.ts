import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';

// The build is embedded into the program, so the version it reports is the
// one the native build hands over; a bare `npm run build` falls back to ours.
// The update server is a setting of each build, like its signing key.
const updateHost = process.env.TK_UPDATE_HOST || 'pembaruan.tanakora.id';
const version = process.env.TK_VERSION || process.env.npm_package_version || '0.0.0';

export default defineConfig({
  plugins: [svelte()],
  define: { __TK_VERSION__: JSON.stringify(version), __TK_UPDATE_HOST__: JSON.stringify(updateHost) },
  base: './',
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    // The shell serves the files from memory; one small bundle keeps that simple.
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 1500,
  },
  test: {
    include: ['tests/unit/**/*.test.ts'],
    environment: 'node',
    // A limit in time fails a test for the machine's load, not for a fault:
    // on a busy two-core runner a large fixture alone can take seconds.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
