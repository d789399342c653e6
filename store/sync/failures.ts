// Why a round ended without an exchange, in words a person can read.
import { BadAnswer } from "./tables";

/** No answer from the server: no network, or nothing to reach. */
export class Offline extends Error {
  override name = "Offline";
  constructor(readonly detail: unknown) {
    super("no answer from the server");
  }
}

/** The server answered with an error. */
export class Refused extends Error {
  override name = "Refused";
  constructor(
    readonly error: { message?: string; code?: string },
    readonly status: number | undefined,
  ) {
    super(`${error.code ?? "?"} ${error.message ?? ""}`.trim());
  }
}

export const isOffline = (error: unknown): boolean => error instanceof Offline;

/** A short Polish reason; the server's own words, in English, never reach the person. */
export function failureReason(error: unknown): string {
  if (error instanceof BadAnswer) return "serwer przysłał niezrozumiałą odpowiedź.";
  if (!(error instanceof Refused)) return "nie udało się ich zapisać na tym urządzeniu.";
  const code = error.error.code ?? "";
  if (code === "42501") return "to konto nie ma dostępu do tego dziennika.";
  if (error.status === 401 || code.startsWith("PGRST30") || /jwt/i.test(error.error.message ?? ""))
    return "sesja wygasła, zaloguj się ponownie.";
  if (code === "PGRST202" || error.status === 404) return "serwer nie obsługuje jeszcze synchronizacji.";
  if (/^(22|23)/.test(code)) return "serwer nie przyjął tych danych.";
  if ((error.status ?? 0) >= 500) return "serwer jest chwilowo niedostępny.";
  return "serwer odpowiedział błędem.";
}
