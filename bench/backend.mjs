// Online journal figures against the local backend stand-in (PostgreSQL on this machine,
// so the network of a hosted project is not in them): password sign-in, and saveEntry as
// the page runs it online — `entry`, then `insertEntry` or `updateEntry` — through supabase-js.
import { createClient } from "@supabase/supabase-js";
import { startBackend } from "../backend/standin/index.mjs";

const p = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
const fmt = (times) => {
  const s = [...times].sort((a, b) => a - b);
  return `p50 ${p(s, 0.5).toFixed(2)} ms, p99 ${p(s, 0.99).toFixed(2)} ms`;
};

// Node before 22 has no WebSocket; realtime is not used.
class NoRealtime {
  constructor() {
    throw new Error("realtime is not used");
  }
}
const client = (backend) =>
  createClient(backend.url, backend.publishableKey, {
    auth: { persistSession: false, autoRefreshToken: false },
    realtime: { transport: NoRealtime },
  });

const backend = await startBackend();
try {
  const email = "bench@example.pl";
  const password = "hasło-do-pomiarów";
  await client(backend).auth.signUp({ email, password });

  const signIns = [];
  let session;
  for (let i = 0; i < 20; ++i) {
    const start = performance.now();
    const { data, error } = await client(backend).auth.signInWithPassword({ email, password });
    signIns.push(performance.now() - start);
    if (error) throw error;
    session = data.session;
  }
  console.log(`password sign-in (scrypt included): ${fmt(signIns)}`);

  const db = client(backend);
  await db.auth.setSession(session);
  const owner = session.user.id;
  const call = async (operation, args) => {
    const { data, error } = await db.rpc("journal_request", { owner, operation, args });
    if (error) throw new Error(error.message);
    return data;
  };
  const saves = [];
  for (let i = 0; i < 200; ++i) {
    const day = `2026-01-${String((i % 28) + 1).padStart(2, "0")}`;
    const now = new Date().toISOString();
    const shared = [4, 1, 7.5, 0, 1, 0, "Spokojny dzień.", now, '["joga"]'];
    const start = performance.now();
    const [row] = await call("entry", [day]);
    if (row) await call("updateEntry", [...shared, row.id]);
    else await call("insertEntry", [...shared, crypto.randomUUID(), day]);
    saves.push(performance.now() - start);
  }
  console.log(`saveEntry online (read + write, two rpc calls): ${fmt(saves)}`);
} finally {
  await backend.stop();
}
