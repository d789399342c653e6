import { render } from "preact";
import { startHostJournal } from "../store/journal";
import "./theme.css";
import { Gate } from "../account/Gate";

startHostJournal();

render(<Gate />, document.getElementById("root")!);
