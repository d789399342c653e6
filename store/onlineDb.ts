// The online journal of a signed-in user: every catalogue statement goes to the backend by
// its key, never as SQL text, and runs there on that user's rows only.
import { backendCall, type RemoteCall, type RemoteResult } from "./backendLink";
import { catalogue, type CatalogueKey } from "./catalogue";
import { JournalConflict, type JournalDb, type Row, type SqlParam } from "./journalDb";

export const UNKNOWN_OPERATION = "Nieznana operacja dziennika.";
export const NO_CONNECTION = "Nie udało się połączyć z dziennikiem. Spróbuj ponownie.";
export const ALREADY_STORED =
  "Ten zapis już istnieje w dzienniku: w międzyczasie dodano go na innym urządzeniu. Otwórz ekran ponownie, aby zobaczyć zapisaną wersję.";

export type { RemoteCall, RemoteResult };

// The exchange's statements run only on a replica; the backend's journal_request knows none of them.
const keyOfSql = new Map<string, CatalogueKey>(
  (Object.entries(catalogue) as [CatalogueKey, string][])
    .filter(([key]) => !key.startsWith("sync"))
    .map(([key, sql]) => [sql, key]),
);

/** The catalogue key of a statement's exact text, or undefined. */
export function catalogueKeyOf(sql: string): CatalogueKey | undefined {
  return keyOfSql.get(sql);
}

// PostgreSQL's unique_violation, which the backend answers with status 409.
const UNIQUE_VIOLATION = "23505";

function failure(result: RemoteResult): Error {
  console.warn("online journal", result.error, result.status);
  if (result.error?.code === UNIQUE_VIOLATION || result.status === 409) return new JournalConflict(ALREADY_STORED);
  return new Error(NO_CONNECTION);
}

/**
 * A select answers the function's rows; the backend gives them as a list of row objects
 * keyed by column name.
 */
function rowsOf(data: unknown): Row[] {
  if (Array.isArray(data)) return data as Row[];
  if (data === null || data === undefined) return [];
  throw new Error(NO_CONNECTION);
}

/** A write answers {"rowsAffected": n}; any other answer leaves it unknown whether it was stored. */
function writtenRows(data: unknown): number {
  const count =
    data !== null && typeof data === "object" ? (data as { rowsAffected?: unknown }).rowsAffected : undefined;
  if (typeof count === "number" && Number.isSafeInteger(count) && count >= 0) return count;
  console.warn("online journal: a write without its count", data);
  throw new Error(NO_CONNECTION);
}

/** The handle for `owner`, built at once; `call` reaches the backend functions. */
export function createOnlineDb(owner: string, call: RemoteCall): JournalDb {
  async function request(sql: string, params: readonly SqlParam[]): Promise<unknown> {
    const key = catalogueKeyOf(sql);
    if (!key) throw new Error(UNKNOWN_OPERATION);
    const [fn, args] =
      key === "dashboardCounts"
        ? ["journal_dashboard_counts", { owner, as_of: params[0] ?? null }]
        : key === "importEntries"
          ? // Its own function: one call, one transaction, however many entries.
            ["journal_import_entries", { owner, entries: params[0] ?? null, at: params[1] ?? null }]
          : ["journal_request", { owner, operation: key, args: [...params] }];
    let result: RemoteResult;
    try {
      result = await call(fn, args);
    } catch (error) {
      console.warn("online journal", error);
      throw new Error(NO_CONNECTION);
    }
    if (result.error) throw failure(result);
    return result.data;
  }

  return {
    persistent: true,
    // The backend runs an import as one function call in one transaction, with no limit on one value.
    importsWhole: true,
    async select<T extends Row = Row>(sql: string, params: readonly SqlParam[] = []): Promise<T[]> {
      return rowsOf(await request(sql, params)) as T[];
    },
    async execute(sql: string, params: readonly SqlParam[] = []): Promise<number> {
      return writtenRows(await request(sql, params));
    },
  };
}

/** The online journal of `owner` through the backend client the account linked in. */
export async function openOnlineDb(owner: string): Promise<JournalDb> {
  const pending = backendCall();
  if (!pending) throw new Error(NO_CONNECTION);
  return createOnlineDb(owner, await pending);
}
