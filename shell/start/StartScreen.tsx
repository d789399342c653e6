import type { ComponentChildren, JSX } from "preact";
import type { OrvelleData } from "../../account/orvelle";
import landscapeUrl from "../../assets/dashboard-landscape.svg";
import { longDate } from "../../store/dateForms";
import { lastDays, parseLocalDay } from "../../store/days";
import { weekdayAbbreviations } from "../../store/wording";
import { tabs, type TabId } from "../routes";
import { classes } from "../ui/classes";
import {
  dayMark,
  dayMarkText,
  entryStatus,
  messagesDetail,
  orvelleDetail,
  thoughtsDetail,
  todayDetail,
} from "./details";
import { type StartData, useLandscapeView, useStartData } from "./startData";
import "./start.css";

const capitalised = (text: string) => text.charAt(0).toLocaleUpperCase("pl") + text.slice(1);

// The whole picture is shown from this width; below it one view of it, by the hour.
const wideLandscape = "(min-width: 768px)";

function WeekStrip(p: { data: StartData }): JSX.Element {
  const { entries, today } = p.data;
  return (
    <section
      class="start-week"
      aria-labelledby="start-week-title"
      aria-busy={entries.state === "loading" ? "true" : undefined}
    >
      <h2 id="start-week-title" class="start-week__title">
        Ostatnie 7 dni
      </h2>
      <ol class="start-week__days">
        {lastDays(7, today).map((day) => {
          const mark = dayMark(entries, day);
          const label = `${longDate(day)} · ${dayMarkText[mark]}`;
          return (
            <li key={day} class="start-day" title={label} aria-current={day === today ? "date" : undefined}>
              <span class="start-day__name" aria-hidden="true">
                {weekdayAbbreviations[parseLocalDay(day).getDay()]}
              </span>
              <span class={`start-day__dot start-day__dot--${mark}`} aria-hidden="true" />
              <span class="start-sr">{label}</span>
            </li>
          );
        })}
      </ol>
    </section>
  );
}

function AreaRow(p: {
  tab: TabId;
  detail: JSX.Element | string;
  detailTitle?: string;
  callToAction?: boolean;
}): JSX.Element {
  const tab = tabs.find((candidate) => candidate.id === p.tab)!;
  return (
    <li>
      <a class={classes("start-row", p.callToAction && "start-row--cta")} href={tab.fragment}>
        <span class="start-row__label">{tab.label}</span>
        <span class="start-row__detail" title={p.detailTitle}>
          {p.detail}
        </span>
        <span class="start-row__arrow" aria-hidden="true">
          →
        </span>
      </a>
    </li>
  );
}

function AreaList(p: { data: StartData; orvelle?: OrvelleData }): JSX.Element {
  const { entries, counts, thoughtPreview, today } = p.data;
  const todayRow = todayDetail(entries, today);
  const orvelle = orvelleDetail(p.orvelle, today);
  return (
    <nav class="start-areas" aria-label="Sekcje dziennika">
      <ul class="start-areas__list">
        <AreaRow tab="today" detail={todayRow.text} callToAction={todayRow.callToAction} />
        <AreaRow
          tab="thoughts"
          detail={thoughtsDetail(counts, thoughtPreview)}
          detailTitle={thoughtPreview ?? undefined}
        />
        <AreaRow tab="messages" detail={messagesDetail(counts)} />
        <AreaRow
          tab="orvelle"
          detailTitle="Połączenie dodatku Orvelle z kontem"
          detail={
            <>
              {orvelle.dot && <span class={`start-orvelle-dot start-orvelle-dot--${orvelle.dot}`} aria-hidden="true" />}
              {orvelle.text}
            </>
          }
        />
      </ul>
    </nav>
  );
}

function Landscape(): JSX.Element {
  const view = useLandscapeView();
  return (
    <div class="start-landscape" aria-hidden="true">
      <picture>
        <source media={wideLandscape} srcSet={landscapeUrl} />
        <img class="start-landscape__img" src={`${landscapeUrl}#${view}`} alt="" draggable={false} />
      </picture>
    </div>
  );
}

/** The screen shown when the route names none of the four areas. */
export function StartScreen(p: { orvelle?: OrvelleData; notice?: ComponentChildren }): JSX.Element {
  const data = useStartData();
  return (
    <div class="start">
      <header class="start-head">
        <h1 class="start-head__date">
          <time dateTime={data.today}>{capitalised(longDate(data.today))}</time>
        </h1>
        <p class="start-head__status" role="status">
          {entryStatus(data.entries, data.today)}
        </p>
      </header>
      {p.notice}
      <WeekStrip data={data} />
      <AreaList data={data} orvelle={p.orvelle} />
      <Landscape />
    </div>
  );
}
