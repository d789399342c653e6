import { render } from "preact";
import { startHostJournal } from "../store/journal";
import "./theme.css";
import { Shell } from "./Shell";
import { Gate } from "../account/gate";

startHostJournal();

render(<Gate journal={(owner) => <Shell owner={owner} />} />, document.getElementById("root")!);
