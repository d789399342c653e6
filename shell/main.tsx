import { render } from "preact";
import { startLocalJournal } from "../store/journal";
import "./theme.css";
import { Shell } from "./Shell";
import { Gate } from "../account/gate";

startLocalJournal();

render(<Gate journal={(owner) => <Shell owner={owner} />} />, document.getElementById("root")!);
