// The auth endpoints supabase-js calls: sign-up, password and refresh-token grants,
// sign-out and the current user. Passwords are kept only as scrypt hashes and refresh
// tokens only as SHA-256 hashes; neither is ever logged.
import { createHash, randomBytes, randomUUID, scrypt, timingSafeEqual } from "node:crypto";
import { promisify } from "node:util";
import { signJwt, verifyJwt } from "./jwt.mjs";

const scryptAsync = promisify(scrypt);
const emailPattern = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export class AuthError extends Error {
  constructor(status, code, message) {
    super(message);
    this.status = status;
    this.code = code;
  }
}

const invalidCredentials = () => new AuthError(400, "invalid_credentials", "Invalid login credentials");

async function hashPassword(password) {
  const salt = randomBytes(16);
  const hash = await scryptAsync(password, salt, 64);
  return `scrypt$${salt.toString("base64")}$${hash.toString("base64")}`;
}

async function passwordMatches(password, stored) {
  const [scheme, salt, hash] = stored.split("$");
  if (scheme !== "scrypt") return false;
  const expected = Buffer.from(hash, "base64");
  const given = await scryptAsync(password, Buffer.from(salt, "base64"), expected.length);
  return timingSafeEqual(given, expected);
}

// Spent on an unknown address too, so that the answer's timing does not tell who has an account.
const decoyHash = hashPassword(randomBytes(12).toString("hex"));

const tokenHash = (token) => createHash("sha256").update(token).digest("hex");
const iso = (value) => (value ? new Date(value).toISOString() : null);

function userJson(row) {
  return {
    id: row.id,
    aud: "authenticated",
    role: "authenticated",
    email: row.email,
    email_confirmed_at: iso(row.email_confirmed_at),
    confirmed_at: iso(row.email_confirmed_at),
    confirmation_sent_at: iso(row.confirmation_sent_at),
    last_sign_in_at: iso(row.last_sign_in_at),
    phone: "",
    app_metadata: { provider: "email", providers: ["email"] },
    user_metadata: {},
    identities: [],
    created_at: iso(row.created_at),
    updated_at: iso(row.updated_at),
    is_anonymous: false,
  };
}

function credentials(body) {
  const email = typeof body?.email === "string" ? body.email.toLowerCase() : "";
  const password = typeof body?.password === "string" ? body.password : "";
  return { email, password };
}

export function authRoutes(ctx) {
  const { admin } = ctx;

  async function issueSession(user, sessionId) {
    let id = sessionId;
    if (!id) {
      const { rows } = await admin.query("insert into auth.sessions (user_id) values ($1) returning id", [user.id]);
      id = rows[0].id;
    }
    const refreshToken = randomBytes(24).toString("base64url");
    await admin.query("insert into auth.refresh_tokens (token_hash, session_id) values ($1, $2)", [
      tokenHash(refreshToken),
      id,
    ]);
    const iat = Math.floor(Date.now() / 1000);
    const exp = iat + ctx.jwtExpirySeconds;
    const accessToken = signJwt(
      {
        iss: `${ctx.url}/auth/v1`,
        sub: user.id,
        aud: "authenticated",
        exp,
        iat,
        email: user.email,
        phone: "",
        app_metadata: { provider: "email", providers: ["email"] },
        user_metadata: {},
        role: "authenticated",
        aal: "aal1",
        amr: [{ method: "password", timestamp: iat }],
        session_id: id,
        is_anonymous: false,
      },
      ctx.jwtSecret,
    );
    return {
      access_token: accessToken,
      token_type: "bearer",
      expires_in: ctx.jwtExpirySeconds,
      expires_at: exp,
      refresh_token: refreshToken,
      user: userJson(user),
    };
  }

  async function signUp(body) {
    const { email, password } = credentials(body);
    if (!email || !password) throw new AuthError(400, "validation_failed", "Signup requires a valid password");
    if (!emailPattern.test(email)) {
      throw new AuthError(400, "validation_failed", "Unable to validate email address: invalid format");
    }
    if (password.length < 6) {
      const error = new AuthError(422, "weak_password", "Password should be at least 6 characters.");
      error.extra = { weak_password: { reasons: ["length"] } };
      throw error;
    }
    const { rows: found } = await admin.query("select * from auth.users where email = $1", [email]);
    if (found.length > 0) {
      const user = found[0];
      if (!ctx.confirmEmail) throw new AuthError(422, "user_already_exists", "User already registered");
      // With confirmation on, the service does not reveal that an address is taken.
      if (user.email_confirmed_at) return { ...userJson(user), id: randomUUID() };
      const { rows } = await admin.query(
        "update auth.users set confirmation_sent_at = now() where id = $1 returning *",
        [user.id],
      );
      return userJson(rows[0]);
    }
    const hash = await hashPassword(password);
    const confirmed = ctx.confirmEmail ? null : new Date();
    const { rows } = await admin.query(
      `insert into auth.users (email, encrypted_password, email_confirmed_at, confirmation_sent_at, last_sign_in_at)
       values ($1, $2, $3, $4, $3) returning *`,
      [email, hash, confirmed, ctx.confirmEmail ? new Date() : null],
    );
    if (ctx.confirmEmail) return userJson(rows[0]);
    return issueSession(rows[0]);
  }

  async function passwordGrant(body) {
    const { email, password } = credentials(body);
    if (!email || !password) throw new AuthError(400, "validation_failed", "missing email or phone");
    const { rows } = await admin.query("select * from auth.users where email = $1", [email]);
    const user = rows[0];
    if (!user) {
      await passwordMatches(password, await decoyHash);
      throw invalidCredentials();
    }
    if (!(await passwordMatches(password, user.encrypted_password))) throw invalidCredentials();
    if (!user.email_confirmed_at) throw new AuthError(400, "email_not_confirmed", "Email not confirmed");
    const { rows: updated } = await admin.query(
      "update auth.users set last_sign_in_at = now() where id = $1 returning *",
      [user.id],
    );
    return issueSession(updated[0]);
  }

  async function refreshGrant(body) {
    const token = typeof body?.refresh_token === "string" ? body.refresh_token : "";
    if (!token) throw new AuthError(400, "validation_failed", "Refresh Token is required");
    const hash = tokenHash(token);
    const { rows } = await admin.query(
      "update auth.refresh_tokens set revoked = true, revoked_at = now() where token_hash = $1 and not revoked returning session_id",
      [hash],
    );
    let sessionId = rows[0]?.session_id;
    if (!sessionId) {
      const { rows: used } = await admin.query(
        "select session_id, revoked_at > now() - make_interval(secs => $2) as recent from auth.refresh_tokens where token_hash = $1",
        [hash, ctx.refreshReuseSeconds],
      );
      if (used.length === 0) {
        throw new AuthError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
      }
      if (!used[0].recent) {
        // A used token coming back later means it leaked or was copied: end that session.
        await admin.query("delete from auth.sessions where id = $1", [used[0].session_id]);
        throw new AuthError(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
      }
      sessionId = used[0].session_id;
    }
    const { rows: users } = await admin.query(
      "select u.* from auth.sessions s join auth.users u on u.id = s.user_id where s.id = $1",
      [sessionId],
    );
    return issueSession(users[0], sessionId);
  }

  async function bearerUser(headers) {
    const match = /^Bearer (.+)$/i.exec(headers.authorization ?? "");
    if (!match || match[1] === ctx.publishableKey) {
      throw new AuthError(401, "no_authorization", "This endpoint requires a valid Bearer token");
    }
    const claims = verifyJwt(match[1], ctx.jwtSecret);
    if (!claims || claims.role !== "authenticated") {
      throw new AuthError(
        403,
        "bad_jwt",
        "invalid JWT: unable to parse or verify signature, token is expired or invalid",
      );
    }
    const { rows } = await admin.query(
      "select u.* from auth.sessions s join auth.users u on u.id = s.user_id where s.id = $1 and u.id = $2",
      [claims.session_id ?? null, claims.sub],
    );
    if (rows.length === 0) {
      throw new AuthError(403, "session_not_found", "Session from session_id claim in JWT does not exist");
    }
    return { user: rows[0], claims };
  }

  async function logout(headers, scope) {
    const { user, claims } = await bearerUser(headers);
    if (scope === "global") await admin.query("delete from auth.sessions where user_id = $1", [user.id]);
    else if (scope === "others") {
      await admin.query("delete from auth.sessions where user_id = $1 and id <> $2", [user.id, claims.session_id]);
    } else await admin.query("delete from auth.sessions where id = $1", [claims.session_id]);
  }

  /** Answers `{ status, body }` for a request under /auth/v1, or throws an AuthError. */
  return async function handle({ method, path, query, headers, body }) {
    if (method === "POST" && path === "/signup") return { status: 200, body: await signUp(body) };
    if (method === "POST" && path === "/token") {
      const grant = query.get("grant_type");
      if (grant === "password") return { status: 200, body: await passwordGrant(body) };
      if (grant === "refresh_token") return { status: 200, body: await refreshGrant(body) };
      throw new AuthError(400, "validation_failed", "unsupported_grant_type");
    }
    if (method === "POST" && path === "/logout") {
      await logout(headers, query.get("scope") ?? "global");
      return { status: 204 };
    }
    if (method === "GET" && path === "/user") return { status: 200, body: userJson((await bearerUser(headers)).user) };
    throw new AuthError(404, "not_found", "Not found");
  };
}
