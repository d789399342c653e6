// The account session on this device, the consent to the online journal, and the backend client.
export { currentSession, onSessionChange, restoreSession, type Session, signInOrSignUp, signOut } from "./session";
export { giveConsent, hasConsent } from "./consent";
export { backendClient, backendConfigured, useBackendForTests } from "./backendClient";
export { keepSessionRenewed, storedSession } from "./renewal";
export { rememberLeftCopy, removeLeftCopies } from "./leftCopies";
export { within } from "./within";
