// The files that hold journals: the local one, and each signed-in account's copy in a file of
// its own beside it, named by the account's id.
import { CodedError } from "../errorCodes";

/** The local journal's file in the browser's storage pool. */
export const LOCAL_WEB_JOURNAL = "/stillwren.db";

const ACCOUNT_ID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

/** Only the lowercase canonical form: one account never gets two files, and no name reaches elsewhere. */
export function isAccountId(user: unknown): user is string {
  return typeof user === "string" && ACCOUNT_ID.test(user);
}

/** The file name of account `user`'s copy ("account-<uuid>.db"); refuses anything but an account id. */
export function accountJournalFile(user: unknown): string {
  if (!isAccountId(user)) {
    const shown = typeof user === "string" ? JSON.stringify(user.slice(0, 60)) : typeof user;
    throw new CodedError("bad_arguments", `not an account id (a lowercase UUID): ${shown}`);
  }
  return `account-${user}.db`;
}

/** Whether `file` names a journal in the browser's pool: the local one or an account's copy. */
export function isWebJournal(file: unknown): file is string {
  if (file === LOCAL_WEB_JOURNAL) return true;
  const account = typeof file === "string" ? /^\/account-(.*)\.db$/.exec(file) : null;
  return account !== null && isAccountId(account[1]);
}
