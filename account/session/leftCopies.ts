// Copies of an account's journal that could not be removed at sign-out (another tab of the
// browser still held them): remembered, and removed at a later start, so a shared computer does
// not keep them.

const KEY = "stillwren.account.leftCopies";

function read(): string[] {
  try {
    const list: unknown = JSON.parse(localStorage.getItem(KEY) ?? "[]");
    return Array.isArray(list) ? list.filter((user): user is string => typeof user === "string") : [];
  } catch {
    return [];
  }
}

function write(users: readonly string[]): void {
  try {
    if (users.length === 0) localStorage.removeItem(KEY);
    else localStorage.setItem(KEY, JSON.stringify(users));
  } catch (error) {
    console.warn("remembering the copies left behind", error);
  }
}

export function rememberLeftCopy(user: string): void {
  const users = read();
  if (!users.includes(user)) write([...users, user]);
}

/**
 * Removes the remembered copies, but not that of `current`, the account signed in now (signing in
 * again keeps its copy). A copy that still cannot go stays remembered for the next start.
 */
export async function removeLeftCopies(current: string | null, remove: (user: string) => Promise<void>): Promise<void> {
  const left: string[] = [];
  for (const user of read()) {
    if (user === current) continue;
    try {
      await remove(user);
    } catch (error) {
      console.warn("removing a copy left behind", error);
      left.push(user);
    }
  }
  write(left);
}
