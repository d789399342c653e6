import { render } from "preact";
import "./theme.css";
import { Gate } from "../account/Gate";

render(<Gate />, document.getElementById("root")!);
