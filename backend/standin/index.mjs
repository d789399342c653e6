// A local stand-in for the hosted backend project: a private PostgreSQL 15 with the
// project's migrations, and the HTTP interfaces supabase-js talks to (auth, data, rpc).
// Test and development tooling only; never part of the program.
import { randomBytes } from "node:crypto";
import { readFileSync, readdirSync } from "node:fs";
import { createServer } from "node:http";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import pg from "pg";
import { AuthError, authRoutes } from "./auth.mjs";
import { verifyJwt } from "./jwt.mjs";
import { startCluster } from "./postgres.mjs";
import {
  RestError,
  checkServed,
  errorStatus,
  functionsQuery,
  relationQuery,
  rpcStatement,
  tableStatement,
} from "./rest.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const migrationsDir = join(here, "../migrations");
const maxBody = 1 << 20;

/** The project's migrations, in file-name order. */
export function readMigrations() {
  return readdirSync(migrationsDir)
    .filter((file) => file.endsWith(".sql"))
    .sort()
    .map((file) => ({ file, sql: readFileSync(join(migrationsDir, file), "utf8") }));
}

// A publishable key has the hosted service's form: a prefix and 31 random characters.
const newPublishableKey = () => `sb_publishable_${randomBytes(24).toString("base64url").slice(0, 31)}`;

function readBody(request) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    request.on("data", (chunk) => {
      size += chunk.length;
      if (size > maxBody) {
        reject(new RestError(413, "PGRST413", "Payload too large"));
        request.destroy();
      } else chunks.push(chunk);
    });
    request.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    request.on("error", reject);
  });
}

/**
 * Starts the database and the HTTP server on 127.0.0.1. `port` 0 picks a free one.
 * `confirmEmail` makes a new account wait for `confirmUser` before it can sign in.
 */
export async function startBackend({
  port = 0,
  confirmEmail = false,
  publishableKey = newPublishableKey(),
  jwtSecret = randomBytes(32).toString("base64url"),
  jwtExpirySeconds = 3600,
  refreshReuseSeconds = 10,
} = {}) {
  const cluster = await startCluster();
  const admin = new pg.Pool({ ...cluster.admin, max: 4 });
  const api = new pg.Pool({ ...cluster.admin, user: "authenticator", max: 8 });
  const server = createServer();
  try {
    await admin.query(readFileSync(join(here, "bootstrap.sql"), "utf8"));
    for (const migration of readMigrations()) {
      try {
        await admin.query(migration.sql);
      } catch (error) {
        error.message = `${migration.file}: ${error.message}`;
        throw error;
      }
    }
    await new Promise((resolve, reject) => {
      server.once("error", reject);
      server.listen(port, "127.0.0.1", resolve);
    });
  } catch (error) {
    server.close();
    await Promise.allSettled([admin.end(), api.end()]);
    await cluster.stop();
    throw error;
  }

  const ctx = {
    admin,
    publishableKey,
    jwtSecret,
    jwtExpirySeconds,
    refreshReuseSeconds,
    confirmEmail,
    url: `http://127.0.0.1:${server.address().port}`,
  };
  const auth = authRoutes(ctx);

  // The role and claims of a data request: anon for the bare publishable key.
  function requestClaims(headers) {
    const match = /^Bearer (.+)$/i.exec(headers.authorization ?? "");
    if (!match || match[1] === publishableKey) return { role: "anon" };
    const claims = verifyJwt(match[1], jwtSecret);
    if (!claims || (claims.role !== "authenticated" && claims.role !== "anon")) {
      throw new RestError(401, "PGRST301", "JWT expired or invalid");
    }
    return claims;
  }

  // A connection the server ended (terminated, restarted) is dropped, never reused, and its
  // late error event must not end the process.
  const lostConnection = (error) => !error.code || /^(08|57P)/.test(error.code);
  for (const pool of [admin, api]) pool.on("error", () => {});

  async function runAs(claims, sql, params) {
    const client = await api.connect();
    let lost = null;
    const onError = (error) => {
      lost = error;
    };
    client.on("error", onError);
    try {
      await client.query("BEGIN");
      await client.query(claims.role === "authenticated" ? "SET LOCAL ROLE authenticated" : "SET LOCAL ROLE anon");
      await client.query("SELECT set_config('request.jwt.claims', $1, true)", [JSON.stringify(claims)]);
      const { rows } = await client.query(sql, params);
      await client.query("COMMIT");
      return rows[0];
    } catch (error) {
      if (lostConnection(error)) lost = error;
      else await client.query("ROLLBACK").catch(() => {});
      throw error;
    } finally {
      client.off("error", onError);
      client.release(lost ?? undefined);
    }
  }

  async function rest(method, path, query, headers, body) {
    const claims = requestClaims(headers);
    try {
      if (path.startsWith("/rpc/")) {
        if (method !== "POST") throw new RestError(405, "PGRST117", `Unsupported HTTP method: ${method}`);
        const fn = path.slice(5);
        const functions = (await admin.query(functionsQuery, [fn])).rows;
        const { sql, params } = rpcStatement({ fn, body, functions });
        return { status: 200, body: (await runAs(claims, sql, params)).result };
      }
      const table = path.slice(1);
      checkServed(table, (await admin.query(relationQuery, [table])).rows[0]?.kind);
      const statement = tableStatement({ method, table, query, headers, body });
      const rows = (await runAs(claims, statement.sql, statement.params)).rows;
      const range = rows.length ? `0-${rows.length - 1}/*` : "*/*";
      if ((headers.accept ?? "").includes("application/vnd.pgrst.object+json")) {
        if (rows.length !== 1) {
          throw new RestError(
            406,
            "PGRST116",
            "JSON object requested, multiple (or no) rows returned",
            `The result contains ${rows.length} rows`,
          );
        }
        return { status: statement.status === 204 ? 200 : statement.status, body: rows[0], range };
      }
      return { status: statement.status, body: statement.returning ? rows : undefined, range };
    } catch (error) {
      if (error instanceof RestError || !error.code) throw error;
      throw new RestError(
        errorStatus(error.code, claims.role),
        error.code,
        error.message,
        error.detail ?? null,
        error.hint ?? null,
      );
    }
  }

  function send(request, response, status, body, extra = {}) {
    const headers = {
      "Access-Control-Allow-Origin": request.headers.origin ?? "*",
      "Access-Control-Expose-Headers": "Content-Range, X-Supabase-Api-Version",
      Vary: "Origin",
      "X-Supabase-Api-Version": "2024-01-01",
      ...extra,
    };
    if (body === undefined || status === 204) {
      response.writeHead(status, headers).end();
    } else {
      headers["Content-Type"] = "application/json; charset=utf-8";
      response.writeHead(status, headers).end(JSON.stringify(body));
    }
  }

  // A request line the HTTP parser rejects, or a target that is not a URL, is the client's
  // fault: it gets a 400 and the server goes on.
  server.on("clientError", (error, socket) => {
    if (socket.writable && !error.code?.startsWith("ECONN")) {
      socket.end("HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    } else socket.destroy();
  });

  server.on("request", async (request, response) => {
    const { method, headers } = request;
    let location;
    try {
      location = new URL(request.url, ctx.url);
    } catch {
      send(request, response, 400, { message: "Bad Request: the request target is not a valid path" });
      return;
    }
    if (method === "OPTIONS") {
      send(request, response, 204, undefined, {
        "Access-Control-Allow-Methods": "GET, POST, PUT, PATCH, DELETE, OPTIONS",
        "Access-Control-Allow-Headers":
          headers["access-control-request-headers"] ?? "authorization, x-client-info, apikey, content-type",
        "Access-Control-Max-Age": "600",
      });
      return;
    }
    const isAuth = location.pathname.startsWith("/auth/v1/");
    try {
      if (headers.apikey !== publishableKey) {
        send(request, response, 401, {
          message: "Invalid API key",
          hint: "Double check your Supabase `anon` or `service_role` API key.",
        });
        return;
      }
      const text = await readBody(request);
      let body = null;
      if (text !== "") {
        try {
          body = JSON.parse(text);
        } catch {
          throw isAuth
            ? new AuthError(400, "bad_json", "Could not parse request body as JSON")
            : new RestError(400, "PGRST102", "Empty or invalid json");
        }
      }
      if (isAuth) {
        const answer = await auth({
          method,
          path: location.pathname.slice(8),
          query: location.searchParams,
          headers,
          body,
        });
        send(request, response, answer.status, answer.body);
      } else if (location.pathname.startsWith("/rest/v1/")) {
        const answer = await rest(method, location.pathname.slice(8), location.searchParams, headers, body);
        send(request, response, answer.status, answer.body, answer.range ? { "Content-Range": answer.range } : {});
      } else {
        send(request, response, 404, { message: "no Route matched with those values" });
      }
    } catch (error) {
      if (error instanceof AuthError) {
        send(request, response, error.status, {
          code: error.code,
          error_code: error.code,
          msg: error.message,
          ...error.extra,
        });
      } else if (error instanceof RestError) {
        send(request, response, error.status, {
          code: error.code,
          details: error.details,
          hint: error.hint,
          message: error.message,
        });
      } else {
        console.error("stand-in: request failed:", error?.message ?? error);
        send(request, response, 500, { code: "unexpected_failure", message: "Internal server error" });
      }
    }
  });

  let stopping;
  const sessions = new Set();
  return {
    url: ctx.url,
    publishableKey,
    pgUrl: cluster.url,
    /** Marks an address as confirmed, as following the e-mail's link would. */
    async confirmUser(email) {
      const { rowCount } = await admin.query(
        "update auth.users set email_confirmed_at = coalesce(email_confirmed_at, now()) where email = $1",
        [String(email).trim().toLowerCase()],
      );
      if (rowCount === 0) throw new Error(`no account for ${email}`);
    },
    /** Whether new accounts must confirm their address first. */
    setConfirmEmail(value) {
      ctx.confirmEmail = Boolean(value);
    },
    /** Runs SQL as the database superuser, for tests that set up or inspect rows. */
    async query(sql, params = []) {
      return (await admin.query(sql, params)).rows;
    },
    /**
     * A database session as the API role of `claims` (anon without a "sub"), for tests that
     * hold a transaction open or try what the data API cannot express.
     */
    async connectAs(claims) {
      const client = new pg.Client({ ...cluster.admin, user: "authenticator" });
      await client.connect();
      // A test may terminate the session; that must not end the process.
      client.on("error", () => {});
      sessions.add(client);
      const role = claims?.role === "authenticated" ? "authenticated" : "anon";
      await client.query(`SET ROLE ${role}`);
      await client.query("SELECT set_config('request.jwt.claims', $1, false)", [JSON.stringify({ role, ...claims })]);
      const { rows } = await client.query("SELECT pg_backend_pid() AS pid");
      return {
        pid: rows[0].pid,
        query: async (sql, params = []) => (await client.query(sql, params)).rows,
        end: async () => {
          sessions.delete(client);
          await client.end().catch(() => {});
        },
      };
    },
    stop() {
      stopping ??= (async () => {
        await Promise.allSettled([...sessions].map((client) => client.end()));
        server.closeAllConnections?.();
        await new Promise((resolve) => server.close(() => resolve()));
        await Promise.allSettled([admin.end(), api.end()]);
        await cluster.stop();
      })();
      return stopping;
    },
  };
}
