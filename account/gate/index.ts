// The way in: restoring the account, signing in or going on without one, the consent.
export { Gate } from "./Gate";
