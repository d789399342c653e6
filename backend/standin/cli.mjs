#!/usr/bin/env node
// `make backend`: runs the stand-in until Ctrl-C and prints what to build the program with.
// A fixed port and key, so that a build keeps working across restarts (the data does not).
import { startBackend } from "./index.mjs";

const port = Number(process.env.STILLWREN_STANDIN_PORT ?? 54321);
let backend;
try {
  backend = await startBackend({
    port,
    confirmEmail: process.argv.includes("--confirm-email"),
    publishableKey: "sb_publishable_stillwren_local_standin_0000001",
  });
} catch (error) {
  const busy = error?.code === "EADDRINUSE";
  console.error(
    busy ? `Port ${port} is in use; choose another with STILLWREN_STANDIN_PORT.` : (error?.message ?? error),
  );
  process.exit(1);
}

console.log(`Backend stand-in running at ${backend.url} (PostgreSQL: ${backend.pgUrl})`);
console.log("Build the program against it (in another terminal):");
console.log(`  export STILLWREN_BACKEND_URL=${backend.url}`);
console.log(`  export STILLWREN_BACKEND_KEY=${backend.publishableKey}`);
console.log("  make clean && make run");
console.log("Press Ctrl-C to stop; every account and journal of this run is then removed.");

let stopping = false;
for (const signal of ["SIGINT", "SIGTERM"]) {
  process.on(signal, async () => {
    if (stopping) return;
    stopping = true;
    await backend.stop();
    process.exit(0);
  });
}
