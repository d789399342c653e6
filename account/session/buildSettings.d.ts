// Build-time settings that the page's bundler puts in place; empty when unset.
interface ImportMetaEnv {
  readonly STILLWREN_BACKEND_URL?: string;
  readonly STILLWREN_BACKEND_KEY?: string;
}
