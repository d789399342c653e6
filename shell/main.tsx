import { render } from "preact";
import "./theme.css";
import { App } from "./App";

render(<App />, document.getElementById("root")!);
