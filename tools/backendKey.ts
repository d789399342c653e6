// The backend key the page is built with is sent to every visitor: only a publishable key may go in.

/** Why `key` must not be built into the page, or null when it may (a publishable key, or none). */
export function backendKeyProblem(key: string): string | null {
  if (key === "" || /^sb_publishable_[A-Za-z0-9_-]+$/.test(key)) return null;
  if (key.startsWith("sb_secret_")) {
    return "STILLWREN_BACKEND_KEY is a secret key (sb_secret_…); the page is public, so build it with the project's publishable key (sb_publishable_…).";
  }
  const role = jwtRole(key);
  if (role === "service_role") {
    return "STILLWREN_BACKEND_KEY is a service_role JWT, which bypasses row-level security; build the page with the project's publishable key (sb_publishable_…).";
  }
  return "STILLWREN_BACKEND_KEY is not a publishable key; build the page with the project's publishable key (sb_publishable_…).";
}

function jwtRole(token: string): string | null {
  const payload = token.split(".")[1];
  if (token.split(".").length !== 3 || !payload) return null;
  try {
    const claims = JSON.parse(Buffer.from(payload, "base64url").toString("utf8")) as { role?: unknown };
    return typeof claims.role === "string" ? claims.role : null;
  } catch {
    return null;
  }
}
