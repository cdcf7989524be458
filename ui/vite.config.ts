import { defineConfig, type Plugin } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';

// The page is served from the app's own URI scheme and must come out as exactly one
// document, one script and one style sheet. A classic deferred script (instead of a module
// with crossorigin) loads the same in every web view, whatever it thinks of the scheme's
// origin.
function klasickySkript(): Plugin {
  return {
    name: 'tarvel-klasicky-skript',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler: (html) =>
        html
          .replace(/<script type="module" crossorigin src=/g, '<script defer src=')
          .replace(/<link rel="stylesheet" crossorigin href=/g, '<link rel="stylesheet" href='),
    },
  };
}

// The default instance address is a deployment value of the build (CMake passes
// TARVEL_PREDVOLENA_INSTANCIA); a page built without it would show some other address.
if (!process.env.VITE_PREDVOLENA_INSTANCIA) {
  throw new Error('VITE_PREDVOLENA_INSTANCIA chýba: predvolenú inštanciu odovzdáva zostavenie (CMake)');
}

export default defineConfig({
  base: './',
  plugins: [svelte(), klasickySkript()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    cssCodeSplit: false,
    modulePreload: false,
    assetsInlineLimit: 0,
    reportCompressedSize: false,
    rolldownOptions: {
      output: { format: 'iife', codeSplitting: false },
    },
  },
});
