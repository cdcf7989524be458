/// <reference types="svelte" />
/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_PREDVOLENA_INSTANCIA: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
