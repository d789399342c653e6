import type { ButtonHTMLAttributes, ComponentChildren, JSX } from "preact";
import { classes } from "./classes";
import "./ui.css";

export function Button(
  p: {
    variant?: "primary" | "quiet" | "ghost";
    size?: "md" | "sm";
    disabled?: boolean;
    type?: "button" | "submit";
    class?: string;
    children?: ComponentChildren;
  } & ButtonHTMLAttributes<HTMLButtonElement>,
): JSX.Element {
  const { variant = "primary", size = "md", type = "button", class: extra, children, ...rest } = p;
  return (
    <button {...rest} type={type} class={classes("btn", `btn--${variant}`, `btn--${size}`, extra)}>
      {children}
    </button>
  );
}
