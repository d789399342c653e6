// History: thirty days as a chart, the chosen day's card, insights and the cards below them.
export { HistoryScreen } from "./HistoryScreen";
