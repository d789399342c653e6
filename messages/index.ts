// Messages locked for 24 hours, their screen, and the scheduler that says when they unlock.
export { MessagesScreen } from "./MessagesScreen";
export { schedulerTick, startScheduler } from "./scheduler";
export { lockNewMessage, markSent, messageLockMs, removeMessage } from "./messages";
