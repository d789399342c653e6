// The build refuses a backend key that must not reach a public page: the rule, and one real build.
import { execFileSync } from "node:child_process";
import { describe, expect, it } from "vitest";
import { backendKeyProblem } from "./backendKey";

const jwt = (claims: object) =>
  [{ alg: "HS256", typ: "JWT" }, claims]
    .map((part) => Buffer.from(JSON.stringify(part)).toString("base64url"))
    .join(".") + ".c2lnbmF0dXJl";

describe("the backend key of a page build", () => {
  it.each([
    ["no key (a page without an account)", "", null],
    ["a publishable key", "sb_publishable_abcDEF012_-xyz", null],
    ["a secret key", "sb_secret_abcDEF012", /secret key/],
    ["a service_role JWT", jwt({ role: "service_role", iss: "supabase" }), /service_role/],
    ["an anon JWT", jwt({ role: "anon" }), /not a publishable key/],
    ["a publishable prefix with a space in it", "sb_publishable_abc def", /not a publishable key/],
    ["some other text", "hunter2", /not a publishable key/],
  ])("%s: %s", (_case, key, problem) => {
    const found = backendKeyProblem(key);
    if (problem === null) expect(found).toBeNull();
    else expect(found).toMatch(problem);
  });

  it("stops a real build before anything is written, with the reason", () => {
    let output = "";
    try {
      execFileSync("npx", ["vite", "build", "--logLevel", "error", "--outDir", "/nonexistent/never-written"], {
        env: { ...process.env, STILLWREN_BACKEND_URL: "https://x.example", STILLWREN_BACKEND_KEY: "sb_secret_abc" },
        stdio: "pipe",
      });
    } catch (failure) {
      output = String((failure as { stderr?: Buffer }).stderr ?? "");
    }
    expect(output).toMatch(/STILLWREN_BACKEND_KEY is a secret key/);
  }, 60_000);
});
