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

/** A database session as one API role, with the request's claims set. */
export interface SqlSession {
  /** The server process, e.g. to find it in pg_stat_activity. */
  readonly pid: number;
  query<T = Record<string, unknown>>(sql: string, params?: unknown[]): Promise<T[]>;
  end(): Promise<void>;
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
  /** A session as `authenticated` (claims with "sub" and role) or `anon` (null). */
  connectAs(claims: { sub?: string; role?: string } | null): Promise<SqlSession>;
  stop(): Promise<void>;
}

export function startBackend(options?: StandinOptions): Promise<Standin>;
export function readMigrations(): { file: string; sql: string }[];
