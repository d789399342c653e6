// History: thirty days as a chart, the chosen day's card, insights and the cards below them.
export { HistoryScreen } from "./HistoryScreen";
// The observations and the statistics behind them, for other looks at the same journal.
export { formatOneDecimal, type Observation, observations } from "./insights";
export { type MessageStats, type ThoughtStats, readMessageStats, readThoughtStats } from "./stats";
