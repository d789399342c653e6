// Set-up of every Vitest file: the rules of days, midnight and clock changes are tested on
// Warsaw time (vitest.config.ts sets it). Under another zone the DST cases would pass or fail
// for the wrong reason, so stop before any test runs.
const winter = new Date(2025, 0, 15).getTimezoneOffset();
const summer = new Date(2025, 6, 15).getTimezoneOffset();
if (winter !== -60 || summer !== -120) {
  throw new Error(`the tests expect Europe/Warsaw time, not TZ=${process.env.TZ ?? "(unset)"}`);
}
