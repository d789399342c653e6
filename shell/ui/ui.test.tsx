// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen } from "../../store/testing/dom";
import { describe, expect, it, vi } from "vitest";
import { Button } from "./Button";
import { CalmNote } from "./CalmNote";
import { Card } from "./Card";
import { Icon } from "./icons";
import { PageHeader } from "./PageHeader";
import { SegmentedTabs } from "./SegmentedTabs";
import { Switch } from "./Switch";

describe("PageHeader", () => {
  it("is a level-1 title with an optional subtitle and actions", () => {
    const { container } = render(
      <PageHeader title="Dziś" subtitle="środa, 4 marca" actions={<button type="button">Wpis</button>} />,
    );
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Dziś");
    // The capital comes from the style; the text stays as given.
    expect(container.querySelector(".page-header__subtitle")?.textContent).toBe("środa, 4 marca");
    expect(container.querySelector(".page-header__actions button")?.textContent).toBe("Wpis");
  });

  it("draws neither subtitle nor actions when none are given", () => {
    const { container } = render(<PageHeader title="Wiadomości" />);
    expect(container.querySelector(".page-header__subtitle")).toBeNull();
    expect(container.querySelector(".page-header__actions")).toBeNull();
  });
});

describe("Card", () => {
  it("is a section named by its level-2 title, with the hint in the title row", () => {
    render(
      <Card title="Notatka" hint="opcjonalnie" class="entry-note">
        <p>treść</p>
      </Card>,
    );
    const section = screen.getByRole("region", { name: "Notatka" });
    expect(section.classList.contains("card")).toBe(true);
    expect(section.classList.contains("entry-note")).toBe(true);
    expect(section.classList.contains("card--flat")).toBe(false);
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("Notatka");
    expect(section.querySelector(".card__head .card__hint")?.textContent).toBe("opcjonalnie");
    expect(section.lastElementChild?.textContent).toBe("treść");
  });

  it("is flat only when asked, and has no title row without a title", () => {
    const { container } = render(
      <Card flat>
        <p>x</p>
      </Card>,
    );
    const section = container.querySelector("section")!;
    expect(section.className).toBe("card card--flat");
    expect(section.querySelector(".card__head")).toBeNull();
    expect(section.hasAttribute("aria-labelledby")).toBe(false);
  });
});

describe("Button", () => {
  it("is a plain primary medium button unless told otherwise", () => {
    render(<Button>Zapisz</Button>);
    const button = screen.getByRole("button", { name: "Zapisz" });
    expect(button.getAttribute("type")).toBe("button");
    expect(button.className).toBe("btn btn--primary btn--md");
  });

  it("takes variant, size, type, class, disabled and passes other attributes on", () => {
    const onClick = vi.fn();
    render(
      <Button variant="quiet" size="sm" type="submit" class="save" aria-label="Zapisz wpis" onClick={onClick}>
        Zapisz
      </Button>,
    );
    const button = screen.getByRole("button", { name: "Zapisz wpis" });
    expect(button.getAttribute("type")).toBe("submit");
    expect(button.className).toBe("btn btn--quiet btn--sm save");
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);

    cleanup();
    render(
      <Button variant="ghost" disabled onClick={onClick}>
        Usuń
      </Button>,
    );
    const ghost = screen.getByRole("button", { name: "Usuń" }) as HTMLButtonElement;
    expect(ghost.disabled).toBe(true);
    expect(ghost.className).toBe("btn btn--ghost btn--md");
  });
});

describe("Switch", () => {
  it("is only the track, hidden from assistive technology, marked on or off", () => {
    const { container, rerender } = render(<Switch on={false} />);
    const track = container.firstElementChild!;
    expect(track.getAttribute("aria-hidden")).toBe("true");
    expect(track.className).toBe("switch");
    expect(track.querySelector(".switch__knob")).not.toBeNull();
    rerender(<Switch on />);
    expect(container.firstElementChild!.className).toBe("switch switch--on");
  });
});

describe("SegmentedTabs", () => {
  const options = [
    { value: "entry" as const, label: "Wpis" },
    { value: "history" as const, label: "Historia" },
  ];

  it("is a tab list with the selected option marked", () => {
    render(<SegmentedTabs value="history" options={options} onChange={() => {}} label="Widok" />);
    expect(screen.getByRole("tablist", { name: "Widok" })).toBeTruthy();
    const tabs = screen.getAllByRole("tab");
    expect(tabs.map((tab) => [tab.textContent, tab.getAttribute("aria-selected"), tab.getAttribute("type")])).toEqual([
      ["Wpis", "false", "button"],
      ["Historia", "true", "button"],
    ]);
    expect(tabs.map((tab) => tab.tabIndex)).toEqual([-1, 0]);
  });

  it("calls back with the clicked value, also for the one already selected", () => {
    const onChange = vi.fn();
    render(<SegmentedTabs value="entry" options={options} onChange={onChange} />);
    fireEvent.click(screen.getByRole("tab", { name: "Historia" }));
    fireEvent.click(screen.getByRole("tab", { name: "Wpis" }));
    expect(onChange.mock.calls).toEqual([["history"], ["entry"]]);
  });

  it("moves between the options with the arrow keys", () => {
    const onChange = vi.fn();
    render(<SegmentedTabs value="entry" options={options} onChange={onChange} />);
    const first = screen.getByRole("tab", { name: "Wpis" });
    first.focus();
    fireEvent.keyDown(first, { key: "ArrowRight" });
    expect(onChange).toHaveBeenLastCalledWith("history");
    expect(document.activeElement?.textContent).toBe("Historia");
    fireEvent.keyDown(document.activeElement!, { key: "ArrowRight" });
    expect(onChange).toHaveBeenLastCalledWith("entry");
  });
});

describe("CalmNote", () => {
  it("is a status line that enters calmly", () => {
    render(<CalmNote>Zapisano.</CalmNote>);
    const note = screen.getByRole("status");
    expect(note.textContent).toBe("Zapisano.");
    expect(note.className).toBe("calm-note calm-in");
  });
});

describe("Icon", () => {
  it("draws on a 24 grid with round 1.5 strokes in the current colour, hidden from assistive technology", () => {
    const names = [
      "sun",
      "feather",
      "envelope",
      "shield",
      "check",
      "arrow-left",
      "plus",
      "x",
      "refresh",
      "trash",
    ] as const;
    for (const name of names) {
      const { container } = render(<Icon name={name} size={22} class="nav-icon" />);
      const svg = container.querySelector("svg")!;
      expect(svg.getAttribute("viewBox")).toBe("0 0 24 24");
      expect(svg.getAttribute("width")).toBe("22");
      expect(svg.getAttribute("stroke")).toBe("currentColor");
      expect(svg.getAttribute("stroke-width")).toBe("1.5");
      expect(svg.getAttribute("stroke-linecap")).toBe("round");
      expect(svg.getAttribute("stroke-linejoin")).toBe("round");
      expect(svg.getAttribute("fill")).toBe("none");
      expect(svg.getAttribute("aria-hidden")).toBe("true");
      expect(svg.getAttribute("class")).toBe("icon nav-icon");
      expect(svg.children.length).toBeGreaterThan(0);
      cleanup();
    }
  });
});
