// Orvelle: the add-on's unlocks and blocked sites read through the account, their screen, and
// the unlocks counted by category.
export {
  idleOrvelleData,
  type OrvelleAccess,
  type OrvelleData,
  type UnlockCategory,
  type UnlockEntry,
  useOrvelleData,
} from "./orvelleData";
export { OrvelleScreen } from "./OrvelleScreen";
export { periodStart, unlockCategoryLabels, type UnlockCounts, unlockCounts } from "./unlocks";
