// A stand-in for the hosted backend's HTTP answers, reached through the client's own fetch:
// enough of the auth and rpc interfaces for the page's client rules.

export interface SeenRequest {
  method: string;
  path: string;
  search: string;
  headers: Record<string, string>;
  body: unknown;
}

interface Account {
  id: string;
  email: string;
  password: string;
}

type Answer = { status: number; body?: unknown };

function base64url(value: unknown): string {
  return btoa(JSON.stringify(value)).replace(/=+$/, "").replace(/\+/g, "-").replace(/\//g, "_");
}

/** An unsigned token with the claims the client reads. */
export function tokenFor(id: string, lifetimeSeconds = 3600): string {
  const now = Math.floor(Date.now() / 1000);
  const claims = { sub: id, exp: now + lifetimeSeconds, iat: now, role: "authenticated", session_id: `s-${id}` };
  return `${base64url({ alg: "HS256", typ: "JWT" })}.${base64url(claims)}.c2lnbmF0dXJl`;
}

function subjectOf(token: string): string | undefined {
  try {
    return JSON.parse(atob((token.split(".")[1] ?? "").replace(/-/g, "+").replace(/_/g, "/"))).sub;
  } catch {
    return undefined;
  }
}

export function sessionBody(account: { id: string; email: string }, lifetimeSeconds = 3600) {
  return {
    access_token: tokenFor(account.id, lifetimeSeconds),
    token_type: "bearer",
    expires_in: lifetimeSeconds,
    expires_at: Math.floor(Date.now() / 1000) + lifetimeSeconds,
    refresh_token: `refresh-${account.id}`,
    user: userBody(account),
  };
}

function userBody(account: { id: string; email: string }) {
  return {
    id: account.id,
    aud: "authenticated",
    role: "authenticated",
    email: account.email,
    app_metadata: {},
    user_metadata: {},
  };
}

export class FakeBackend {
  readonly url = "https://project.example.test";
  readonly key = "sb_publishable_0123456789abcdefghijklmnopqrstuvwx";
  readonly requests: SeenRequest[] = [];
  /** Every request fails as if the network were down. */
  offline = false;
  /** New accounts must confirm their address before a session is given. */
  confirmEmail = false;
  /** Answers of the user endpoint and the functions, when a test wants something else. */
  userAnswer: ((token: string) => Answer) | null = null;
  rpcAnswer: (fn: string, args: unknown) => Answer = () => ({ status: 200, body: [] });
  private accounts = new Map<string, Account>();
  private nextId = 1;

  addAccount(email: string, password: string): Account {
    const account = { id: `00000000-0000-4000-8000-${String(this.nextId++).padStart(12, "0")}`, email, password };
    this.accounts.set(email, account);
    return account;
  }

  /** The requests to one path, in order. */
  sent(path: string): SeenRequest[] {
    return this.requests.filter((r) => r.path === path);
  }

  readonly fetch = async (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    const request = input instanceof Request ? input : new Request(String(input), init);
    const url = new URL(request.url);
    const text = init?.body !== undefined && init?.body !== null ? String(init.body) : await request.text();
    const headers: Record<string, string> = {};
    new Headers(init?.headers ?? request.headers).forEach((value, name) => (headers[name.toLowerCase()] = value));
    this.requests.push({
      method: init?.method ?? request.method,
      path: url.pathname,
      search: url.search,
      headers,
      body: text ? JSON.parse(text) : undefined,
    });
    if (this.offline) throw new TypeError("Failed to fetch");
    const answer = this.answer(url, text ? JSON.parse(text) : undefined, headers);
    return new Response(answer.body === undefined ? null : JSON.stringify(answer.body), {
      status: answer.status,
      headers: { "content-type": "application/json" },
    });
  };

  private answer(url: URL, body: any, headers: Record<string, string>): Answer {
    const grant = url.searchParams.get("grant_type");
    switch (url.pathname) {
      case "/auth/v1/signup": {
        if (this.accounts.has(body.email))
          return {
            status: 422,
            body: { code: 422, error_code: "user_already_exists", msg: "User already registered" },
          };
        const account = this.addAccount(body.email, body.password);
        return { status: 200, body: this.confirmEmail ? userBody(account) : sessionBody(account) };
      }
      case "/auth/v1/token": {
        if (grant === "password") {
          const account = this.accounts.get(body.email);
          if (!account || account.password !== body.password) {
            return {
              status: 400,
              body: { code: 400, error_code: "invalid_credentials", msg: "Invalid login credentials" },
            };
          }
          return { status: 200, body: sessionBody(account) };
        }
        const account = [...this.accounts.values()].find((a) => `refresh-${a.id}` === body.refresh_token);
        if (!account)
          return {
            status: 400,
            body: { code: 400, error_code: "refresh_token_not_found", msg: "Invalid Refresh Token" },
          };
        return { status: 200, body: sessionBody(account) };
      }
      case "/auth/v1/user": {
        const token = (headers.authorization ?? "").replace(/^Bearer /, "");
        if (this.userAnswer) return this.userAnswer(token);
        const account = [...this.accounts.values()].find((a) => subjectOf(token) === a.id);
        return account
          ? { status: 200, body: userBody(account) }
          : { status: 401, body: { code: 401, msg: "invalid JWT" } };
      }
      case "/auth/v1/logout":
        return { status: 204 };
      default:
        if (url.pathname.startsWith("/rest/v1/rpc/"))
          return this.rpcAnswer(url.pathname.slice("/rest/v1/rpc/".length), body);
        return { status: 404, body: { msg: "not found" } };
    }
  }
}
