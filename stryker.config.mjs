// Mutation testing of the page's rule modules (`make mutate`): which small changes to the rules
// do the unit tests not notice? Not part of `make test`; the surviving mutants are read by hand.
// `make mutate MUTATE=checkin/transfer/csv.ts` limits a run to some of the files.
const rules = [
  "store/days.ts",
  "store/wording.ts",
  "store/dateForms.ts",
  "store/records.ts",
  "store/migrate.ts",
  "checkin/entries/entries.ts",
  "checkin/entries/tags.ts",
  "checkin/transfer/csv.ts",
  "checkin/history/insights.ts",
  "checkin/history/stats.ts",
  "account/orvelle/unlocks.ts",
  "thoughts/thoughts.ts",
  "messages/messages.ts",
  "messages/reminder/reminder.ts",
  "messages/scheduler.ts",
  "shell/start/startData.ts",
];

/** @type {import("@stryker-mutator/api/core").PartialStrykerOptions} */
export default {
  testRunner: "vitest",
  vitest: { configFile: "vitest.stryker.config.ts" },
  mutate: process.env.MUTATE ? process.env.MUTATE.split(/[\s,]+/).filter(Boolean) : rules,
  coverageAnalysis: "perTest",
  // Mutants of module-level values rerun every test and would take most of a run on two cores.
  ignoreStatic: true,
  concurrency: 2,
  timeoutMS: 20000,
  dryRunTimeoutMinutes: 30,
  reporters: ["clear-text", "progress", "html", "json"],
  htmlReporter: { fileName: "reports/mutation/mutation.html" },
  jsonReporter: { fileName: "reports/mutation/mutation.json" },
  // The tsconfig has no `extends` or references that would need rewriting in the sandbox, and
  // Stryker's rewriter needs a TypeScript compiler API the project's TypeScript lacks.
  tsconfigFile: "no-tsconfig-to-rewrite.json",
  tempDirName: ".stryker-tmp",
  cleanTempDir: "always",
};
