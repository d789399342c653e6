import { useEffect, useId, useLayoutEffect, useRef, useState } from "preact/hooks";
import { useBusyAction } from "../../shell/hooks/useBusyAction";
import { trimWhiteSpace } from "../../store/text";
import {
  type DayEntryInput,
  type FixedActivityKey,
  fixedActivities,
  addActivityTag,
  isValidTagName,
  listActivityTags,
  removeActivityTag,
  tagKey,
} from "../entries";

/** The part of the form's values this picker edits. */
export type TagValues = Pick<DayEntryInput, FixedActivityKey | "customTags">;

/** Receives the current values and answers the fields to change, so late results merge into fresh state. */
export type TagValuesUpdate = (current: TagValues) => Partial<TagValues>;

export const maxOwnTags = 5;

const failedChange = "Nie udało się zapisać zmiany. Spróbuj ponownie.";

/** Where the focus goes once the next redraw has made the controls. */
type FocusTarget = { to: "field" } | { to: "add" } | { to: "tag"; key: string };

/** The names of `list` whose key is in `keys`, in list order; names missing from the list drop out. */
function chosenNames(list: readonly string[], keys: ReadonlySet<string>): string[] {
  return list.filter((name) => keys.has(tagKey(name)));
}

export function ActivityTagPicker(p: {
  values: TagValues;
  onChange: (update: TagValuesUpdate) => void;
  disabled: boolean;
  onBusyChange: (busy: boolean) => void;
}) {
  const [tags, setTags] = useState<string[] | null>(null);
  const [message, setMessage] = useState("");
  const [fieldOpen, setFieldOpen] = useState(false);
  const [fieldText, setFieldText] = useState("");
  const [, setFocusRequests] = useState(0);
  const pendingFocus = useRef<FocusTarget | null>(null);

  const statusId = useId();
  const groupRef = useRef<HTMLFieldSetElement>(null);
  const fieldRef = useRef<HTMLInputElement>(null);
  const addRef = useRef<HTMLButtonElement>(null);
  // One change at a time, also when a second Enter or click comes before the next redraw.
  const { busy, start, end, running, alive } = useBusyAction();
  // Only the newest list request may replace the shown list.
  const listRequest = useRef(0);

  useEffect(() => {
    void loadList();
  }, []);

  // Runs once the redraw that made the new controls is in the page; a request made
  // from a handler is taken by the commit of that same redraw.
  useLayoutEffect(() => {
    const request = pendingFocus.current;
    const group = groupRef.current;
    if (!request || !group) return;
    pendingFocus.current = null;
    let target: HTMLElement | null;
    if (request.to === "field") target = fieldRef.current;
    else if (request.to === "tag") {
      target =
        Array.from(group.querySelectorAll<HTMLElement>("[data-tag-key]")).find(
          (el) => el.dataset.tagKey === request.key,
        ) ?? null;
    } else target = addRef.current ?? group.querySelector<HTMLElement>("button");
    target?.focus();
  });

  async function loadList() {
    const request = ++listRequest.current;
    try {
      const list = await listActivityTags();
      if (!alive() || request !== listRequest.current) return;
      setTags(list);
      setMessage("");
    } catch (error) {
      if (!alive() || request !== listRequest.current) return;
      console.warn("activity tags", error);
      setMessage("Nie udało się wczytać własnych tagów.");
    }
  }

  /** Runs one stored change of the list, then shows the list as it now stands. */
  async function changeList(store: () => Promise<void>): Promise<string[] | null> {
    const request = ++listRequest.current;
    setMessage("");
    start();
    p.onBusyChange(true);
    try {
      await store();
      const list = await listActivityTags();
      if (!alive()) return null;
      if (request === listRequest.current) setTags(list);
      return list;
    } finally {
      end();
      if (alive()) p.onBusyChange(false);
    }
  }

  function focusAfterRedraw(target: FocusTarget) {
    pendingFocus.current = target;
    setFocusRequests((n) => n + 1);
  }

  function openField() {
    setMessage("");
    setFieldText("");
    setFieldOpen(true);
    focusAfterRedraw({ to: "field" });
  }

  function closeField() {
    setFieldOpen(false);
    setFieldText("");
  }

  async function addTag() {
    if (running() || p.disabled || tags === null) return;
    const name = trimWhiteSpace(fieldText.normalize("NFC"));
    const key = tagKey(name);
    if (!isValidTagName(name) || tags.some((tag) => tagKey(tag) === key)) {
      setMessage(name === "" ? "Wpisz nazwę tagu." : "Wybierz inną nazwę (do 20 znaków).");
      return;
    }
    try {
      const list = await changeList(() => addActivityTag(name));
      if (!list) return;
      closeField();
      if (!list.some((tag) => tagKey(tag) === key)) {
        setMessage("Możesz mieć najwyżej 5 własnych tagów.");
        focusAfterRedraw({ to: "add" });
        return;
      }
      p.onChange((current) => {
        const keys = new Set(current.customTags.map(tagKey));
        keys.add(key);
        return { customTags: chosenNames(list, keys) };
      });
      focusAfterRedraw({ to: "tag", key });
    } catch (error) {
      if (!alive()) return;
      console.warn("activity tags", error);
      setMessage(failedChange);
      // The field was disabled while the change ran and so lost the focus.
      focusAfterRedraw({ to: "field" });
    }
  }

  async function removeTag(name: string) {
    if (running() || p.disabled) return;
    const key = tagKey(name);
    try {
      const list = await changeList(() => removeActivityTag(name));
      if (!list) return;
      closeField();
      p.onChange((current) => ({ customTags: current.customTags.filter((tag) => tagKey(tag) !== key) }));
      focusAfterRedraw({ to: "add" });
    } catch (error) {
      if (!alive()) return;
      console.warn("activity tags", error);
      setMessage(failedChange);
    }
  }

  function toggleTag(name: string) {
    if (tags === null) return;
    const key = tagKey(name);
    p.onChange((current) => {
      const keys = new Set(current.customTags.map(tagKey));
      if (keys.has(key)) keys.delete(key);
      else keys.add(key);
      return { customTags: chosenNames(tags, keys) };
    });
  }

  function onFieldKeyDown(event: KeyboardEvent) {
    if (event.key === "Escape") {
      event.preventDefault();
      closeField();
      setMessage("");
      focusAfterRedraw({ to: "add" });
    } else if (event.key === "Enter") {
      // Enter that ends an input-method composition only commits the text.
      if (event.isComposing || event.keyCode === 229) return;
      // Never let Enter here submit the entry form.
      event.preventDefault();
      void addTag();
    }
  }

  const chosenKeys = new Set(p.values.customTags.map(tagKey));
  const canAdd = tags !== null && tags.length < maxOwnTags;

  return (
    <fieldset ref={groupRef} class="tag-group" disabled={busy || p.disabled}>
      <legend class="tag-caption">Co dziś było?</legend>
      <div class="tag-row">
        {fixedActivities.map((activity) => (
          <button
            key={activity.key}
            type="button"
            class="pill tag-pill"
            aria-pressed={p.values[activity.key]}
            onClick={() => p.onChange((current) => ({ [activity.key]: !current[activity.key] }))}
          >
            {activity.label}
          </button>
        ))}
        {tags?.map((name) => {
          const pressed = chosenKeys.has(tagKey(name));
          return (
            <span key={tagKey(name)} class={pressed ? "pill tag-own is-pressed" : "pill tag-own"}>
              <button
                type="button"
                class="tag-own-toggle"
                aria-pressed={pressed}
                data-tag-key={tagKey(name)}
                onClick={() => toggleTag(name)}
              >
                {name}
              </button>
              <button
                type="button"
                class="tag-own-remove"
                aria-label={`Usuń tag „${name}” z listy`}
                onClick={() => void removeTag(name)}
              >
                ×
              </button>
            </span>
          );
        })}
        {canAdd &&
          (fieldOpen ? (
            <input
              ref={fieldRef}
              type="text"
              class="tag-field"
              aria-label="Nazwa nowego tagu"
              aria-describedby={message ? statusId : undefined}
              placeholder="Nazwa tagu"
              maxLength={20}
              enterkeyhint="done"
              autocomplete="off"
              value={fieldText}
              onInput={(event) => {
                setFieldText(event.currentTarget.value);
                setMessage("");
              }}
              onKeyDown={onFieldKeyDown}
            />
          ) : (
            <button ref={addRef} type="button" class="pill tag-pill tag-add" onClick={openField}>
              + Dodaj
            </button>
          ))}
      </div>
      <div class="tag-status">
        <span id={statusId} role="status">
          {message}
        </span>
        {message && tags === null && (
          <>
            {" "}
            <button type="button" class="tag-retry" onClick={() => void loadList()}>
              Ponów
            </button>
          </>
        )}
      </div>
    </fieldset>
  );
}
