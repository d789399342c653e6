// @vitest-environment happy-dom
import { fireEvent, render, screen } from "../../store/testing/dom";
import { describe, expect, it } from "vitest";
import { chosenChoice, RatingPicker } from "./RatingPicker";

const checkedName = () =>
  screen
    .queryAllByRole("radio")
    .filter((radio) => (radio as HTMLInputElement).checked)
    .map((radio) => radio.getAttribute("aria-label"));

describe("rating picker", () => {
  it("shows anxiety from the older scale on the next answer up", () => {
    expect(chosenChoice("anxiety", 1)?.label).toBe("nie było");
    expect(chosenChoice("anxiety", 2)?.label).toBe("był");
    expect(chosenChoice("anxiety", 3)?.label).toBe("był");
    expect(chosenChoice("anxiety", 4)?.label).toBe("był mocny");
    expect(chosenChoice("anxiety", 5)?.label).toBe("był mocny");
    expect(chosenChoice("anxiety", null)).toBeNull();
  });

  it("matches mood and sleep exactly, so an odd sleep value shows nothing chosen", () => {
    expect(chosenChoice("sleep", 7)?.label).toBe("7h");
    expect(chosenChoice("sleep", 3)).toBeNull();
    expect(chosenChoice("sleep", 6.5)).toBeNull();
    expect(chosenChoice("mood", 0)).toBeNull();
  });

  it("names the group by its title and each radio by the choice's text", () => {
    render(<RatingPicker kind="mood" value={null} onChange={() => {}} />);
    const group = screen.getByRole("radiogroup", { name: "Nastrój" });
    expect(group).toBeTruthy();
    expect(screen.getAllByRole("radio").map((radio) => radio.getAttribute("aria-label"))).toEqual([
      "1/5 · dno",
      "2/5 · słabo",
      "3/5 · ok",
      "4/5 · dobrze",
      "5/5 · super",
    ]);
    expect(screen.getByText("wybierz minkę")).toBeTruthy();
    expect(checkedName()).toEqual([]);
  });

  it("puts the chosen text in the hint, and sleep never has one", () => {
    const { rerender } = render(<RatingPicker kind="anxiety" value={4} onChange={() => {}} />);
    expect(checkedName()).toEqual(["był mocny"]);
    expect(screen.getByText("był mocny", { selector: ".rating-hint" })).toBeTruthy();

    rerender(<RatingPicker kind="mood" value={4} onChange={() => {}} />);
    expect(screen.getByText("4/5 · dobrze")).toBeTruthy();

    rerender(<RatingPicker kind="sleep" value={null} onChange={() => {}} />);
    expect(document.querySelector(".rating-hint")).toBeNull();
    rerender(<RatingPicker kind="sleep" value={7} onChange={() => {}} />);
    expect(document.querySelector(".rating-hint")).toBeNull();
  });

  it("answers a chosen tile with its score", () => {
    const chosen: number[] = [];
    render(<RatingPicker kind="sleep" value={7} onChange={(score) => chosen.push(score)} />);
    expect(checkedName()).toEqual(["7h"]);
    fireEvent.click(screen.getByRole("radio", { name: "<5h" }));
    expect(chosen).toEqual([4]);
  });
});
