// Builds a small test page with the app's build settings: the real orvelle screen on an orvelle state
// handed in by the test (the backend and the add-on are outside). Generated under build/ so that
// nothing of it reaches dist/.
import { mkdirSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { build, loadConfigFromFile, mergeConfig } from "vite";

const repo = resolve(import.meta.dirname ?? new URL(".", import.meta.url).pathname, "../../..");

const html = `<!doctype html>
<html lang="pl">
  <head>
    <meta charset="UTF-8" />
    <meta name="viewport" content="width=device-width, initial-scale=1" />
    <title>stillwren orvelle screen</title>
  </head>
  <body><div id="root"></div><script type="module" src="./main.tsx"></script></body>
</html>
`;

const main = `import { render } from "preact";
import "../../shell/theme.css";
import "../../shell/Shell.css";
import { OrvelleScreen } from "../../account/orvelle/OrvelleScreen";

const root = document.getElementById("root");
window.orvelleScreen = {
  // The state as plain data; its key stands in for the real one, its operations do nothing.
  show(state) {
    render(null, root);
    const orvelle = { ...state, confirmPassword: async () => {}, refresh: () => {} };
    const done = async () => {};
    render(
      <div class="shell-column">
        <OrvelleScreen orvelle={orvelle} addBlockedDomain={done} deleteUnlockEntry={done} />
      </div>,
      root,
    );
  },
};
document.body.dataset.ready = "true";
`;

/** Builds the page into build/<name> and answers its folder. */
export async function buildOrvellePage(name) {
  const source = resolve(repo, "build", `${name}-src`);
  const out = resolve(repo, "build", name);
  mkdirSync(source, { recursive: true });
  writeFileSync(resolve(source, "index.html"), html);
  writeFileSync(resolve(source, "main.tsx"), main);
  const app = await loadConfigFromFile({ command: "build", mode: "production" }, resolve(repo, "vite.config.ts"));
  if (!app) throw new Error("the app's vite.config.ts is missing");
  await build(
    mergeConfig(app.config, {
      configFile: false,
      root: source,
      publicDir: false,
      logLevel: "error",
      build: { outDir: out, emptyOutDir: true },
    }),
  );
  return out;
}
