// The local journal inside the desktop host: the host's SQL service runs every statement.
import { invoke } from "./hostBridge";
import { type JournalDb, type Row, type SqlParam, rowsAffected } from "./journalDb";

const DATABASE_KEY = "sqlite:stillwren.db";

/**
 * Loads a host database, by default the local journal (the host migrates it on its first load
 * in a process).
 */
export async function openHostDb(key: string = DATABASE_KEY): Promise<JournalDb> {
  const db = await invoke<string>("sql.load", { db: key });
  return {
    persistent: true,
    select<T extends Row = Row>(sql: string, params: readonly SqlParam[] = []): Promise<T[]> {
      return invoke<T[]>("sql.select", { db, query: sql, values: [...params] });
    },
    async execute(sql: string, params: readonly SqlParam[] = []): Promise<number> {
      // The host answers [rows affected, last insert id].
      const answer = await invoke<unknown>("sql.execute", { db, query: sql, values: [...params] });
      return rowsAffected(Array.isArray(answer) ? answer[0] : answer);
    },
  };
}
