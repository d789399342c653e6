// Types of the stand-in's entry point, for TypeScript tests.
export interface StandinOptions {
  /** 0 (the default) picks a free port. */
  port?: number;
  /** New accounts must be confirmed (`confirmUser`) before they can sign in. */
  confirmEmail?: boolean;
  publishableKey?: string;
  jwtSecret?: string;
  jwtExpirySeconds?: number;
  /** How long a used refresh token still renews its session (default 10 s). */
  refreshReuseSeconds?: number;
}

export interface Standin {
  /** Base URL, "http://127.0.0.1:<port>". */
  readonly url: string;
  /** The API key every request carries. */
  readonly publishableKey: string;
  /** The database, for node-postgres: a unix socket in a private folder. */
  readonly pgUrl: string;
  confirmUser(email: string): Promise<void>;
  setConfirmEmail(value: boolean): void;
  /** Runs SQL as the database superuser. */
  query<T = Record<string, unknown>>(sql: string, params?: unknown[]): Promise<T[]>;
  stop(): Promise<void>;
}

export function startBackend(options?: StandinOptions): Promise<Standin>;
export function readMigrations(): { file: string; sql: string }[];
