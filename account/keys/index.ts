// The formats shared with the orvelle add-on and the password key this device keeps for a session.
export {
  deriveWrappingKey,
  importOrvelleKey,
  INVALID_KEY_ENVELOPE,
  INVALID_RECORD,
  INVALID_RECOVERY_KEY,
  openRecord,
  sealRecord,
  unwrapOrvelleKey,
} from "./orvelleFormat";
export {
  CREDENTIAL_EVENT,
  forgetOtherWrappingKeys,
  forgetWrappingKey,
  recallWrappingKey,
  rememberPassword,
  rememberWrappingKey,
} from "./orvelleKeys";
