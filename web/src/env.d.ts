interface ImportMetaEnv {
  readonly VITE_ZELVANE_GOOGLE_CLIENT_ID?: string;
  readonly VITE_ZELVANE_APPLE_CLIENT_ID?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
