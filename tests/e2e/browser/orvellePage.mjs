// Builds a small test page with the app's build settings: the real orvelle screen on an orvelle state
// handed in by the test (the backend and the add-on are outside). Generated in the build folder so
// that nothing of it reaches dist/.
import { buildTestPage } from "../shared/testPage.mjs";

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

/** Builds the page into the build folder's <name> and answers its folder. */
export function buildOrvellePage(name) {
  return buildTestPage(name, { "index.html": html, "main.tsx": main });
}
