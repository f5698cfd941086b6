// The renderers of a card's body nodes. Everything the agent wrote is shown as text (Markdown
// only where a node is Markdown); addresses pass the same checks as links and images of replies.

import { Fragment, useId, useRef, useState, type ReactNode } from "react";
import { useTranslations } from "../../core/i18n";
import { GraphBlock, Markdown, MarkdownImage } from "../../content/markdown";
import { Button, HoldButton, Modal, Segmented, TextArea, TextInput, Toggle, copyText, cx, safeUrl } from "../../kit";
import { ToolIcon, type ToolIconName } from "../../kit/icons";
import { CheckIcon } from "../../kit/glyphs";
import { CARD_GLYPHS, isCardAddress, type CardAction } from "../../core/schemas/cards";
import { useCardScope } from "./context";
import {
  actionStyle,
  choiceLayout,
  clock,
  commitGraphLanes,
  conflictChoice,
  conflictLines,
  edgePath,
  hostOf,
  initials,
  objects,
  textOf,
  trendOf,
  type ConflictPick,
} from "./logic";
import styles from "./cards.module.css";
import { isPlainObject, lookupTable } from "../../core/guards";

type Obj = Record<string, unknown>;
type T = (key: string, values?: Record<string, unknown>) => string;

const LIST_SHOWN = 6;
const TABLE_ROWS = 5;
const TABLE_COLUMNS = 3;
const CODE_LINES = 12;
const COPIED_MS = 1_600;

export const glyphOf = (v: unknown): ToolIconName => ((CARD_GLYPHS as readonly unknown[]).includes(v) ? (v as ToolIconName) : "sparkle");
const strings = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);

/** An image of a card: a platform file, or an https address shown behind "Load image" as in replies. */
export function CardImage({ src, alt }: { src: unknown; alt: string }) {
  if (typeof src !== "string") return null;
  if (src.startsWith("quarn-file:")) return isCardAddress(src) ? <MarkdownImage src={`ambrel-file:${src.slice("quarn-file:".length)}`} alt={alt} /> : null;
  return isCardAddress(src, true) ? <MarkdownImage src={src} alt={alt} /> : null;
}

/** An outside link of a card, opened in the browser; an unsafe address shows as plain text. */
function CardLink({ url, children, className }: { url: unknown; children: ReactNode; className?: string }) {
  const href = typeof url === "string" && isCardAddress(url, true) ? safeUrl(url) : null;
  if (!href) return <span className={className}>{children}</span>;
  return (
    <a className={className} href={href} target="_blank" rel="noopener noreferrer" referrerPolicy="no-referrer">
      {children}
    </a>
  );
}

/** One action as the kit's buttons: hold actions as a hold button, each style as one variant. */
export function ActionButton({ action, label, waitingLabel }: { action: CardAction; label?: string; waitingLabel?: string }) {
  const t = useTranslations("app.cards") as T;
  const scope = useCardScope();
  const style = actionStyle(action);
  const disabled = action.disabled === true || !scope.canAct;
  const waiting = scope.waiting === action.id;
  const text = waiting ? (waitingLabel ?? t("waiting")) : (label ?? action.label);
  if (action.hold === true) {
    const noteId = `hold-${action.id}`;
    return (
      <span className={styles.hold} data-card-action={action.id} data-style={style}>
        <HoldButton label={text} tone={style === "destructive" ? "danger" : "primary"} disabled={disabled} busy={waiting} onConfirm={() => scope.act(action.id)} describedBy={noteId} actionId={action.id} />
        <span id={noteId} className={styles.muted}>
          {t("holdToConfirm")}
          {action.consent ? ` · ${action.consent}` : ""}
        </span>
      </span>
    );
  }
  return (
    <Button size="sm" variant={style === "primary" ? "primary" : style === "destructive" ? "danger" : "plain"} disabled={disabled || waiting} onClick={() => scope.act(action.id)} data-card-action={action.id} data-style={style}>
      {text}
    </Button>
  );
}

function FieldError({ id, min, max }: { id: string; min?: number; max?: number }) {
  const t = useTranslations("app.cards.error") as T;
  const { problems } = useCardScope();
  const p = problems[id];
  return p ? (
    <span className={styles.fieldError} role="alert" data-field-error={p}>
      {t(p, { min: min ?? 0, max: max ?? 0 })}
    </span>
  ) : null;
}

// ---- simple nodes -------------------------------------------------------------------------

function Row({ n, actions }: { n: Obj; actions: Map<string, CardAction> }) {
  const action = typeof n.action === "string" ? actions.get(n.action) : undefined;
  return (
    <li className={styles.row}>
      {typeof n.icon === "string" && <ToolIcon name={glyphOf(n.icon)} size={16} />}
      <span className={styles.rowMain}>
        <span className={styles.rowTitle}>{textOf(n.title)}</span>
        {textOf(n.detail) && <span className={styles.muted}>{textOf(n.detail)}</span>}
      </span>
      {textOf(n.value) && <span className={styles.rowValue}>{textOf(n.value)}</span>}
      {action && <ActionButton action={action} />}
    </li>
  );
}

function ListNode({ n }: { n: Obj }) {
  const t = useTranslations("app.cards") as T;
  const [all, setAll] = useState(false);
  const items = strings(n.items);
  const shown = all ? items : items.slice(0, LIST_SHOWN);
  return (
    <div>
      <ul className={styles.list}>
        {shown.map((item, i) => (
          <li key={i}>{item}</li>
        ))}
      </ul>
      {items.length > LIST_SHOWN && (
        <button type="button" className={styles.linkButton} onClick={() => setAll(!all)}>
          {all ? t("showLess") : t("showMore", { count: items.length - LIST_SHOWN })}
        </button>
      )}
    </div>
  );
}

function Table({ columns, rows }: { columns: string[]; rows: unknown[][] }) {
  return (
    <div className={styles.tableWrap}>
      <table className={styles.table}>
        <thead>
          <tr>
            {columns.map((c, i) => (
              <th key={i}>{c}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.map((r, i) => (
            <tr key={i}>
              {columns.map((_, j) => (
                <td key={j}>{textOf(r[j])}</td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

function TableNode({ n }: { n: Obj }) {
  const t = useTranslations("app.cards") as T;
  const [open, setOpen] = useState(false);
  const columns = strings(n.columns);
  const rows = (Array.isArray(n.rows) ? n.rows : []).filter(Array.isArray) as unknown[][];
  const big = rows.length > TABLE_ROWS || columns.length > TABLE_COLUMNS;
  return (
    <div>
      <Table columns={columns.slice(0, big ? TABLE_COLUMNS : undefined)} rows={rows.slice(0, TABLE_ROWS)} />
      {big && (
        <button type="button" className={styles.linkButton} onClick={() => setOpen(true)}>
          {t("openTable")}
        </button>
      )}
      <Modal open={open} onClose={() => setOpen(false)} size="lg" title={textOf(n.title) || t("table")}>
        <Table columns={columns} rows={rows} />
      </Modal>
    </div>
  );
}

const STEP_STATUS: Readonly<Record<string, string>> = lookupTable({ pending: "notStarted", running: "inProgress", done: "done", failed: "failed", skipped: "skipped" });

function Progress({ n }: { n: Obj }) {
  const t = useTranslations("app.cards.step") as T;
  return (
    <ol className={styles.steps}>
      {objects(n.steps).map((s, i) => {
        const status = typeof s.status === "string" && STEP_STATUS[s.status] ? s.status : "pending";
        return (
          <li key={i} data-status={status}>
            <span className={styles.stepMark} aria-hidden="true">
              {status === "done" ? <CheckIcon size={12} /> : null}
            </span>
            <span className={styles.rowMain}>
              <span>{textOf(s.label)}</span>
              {textOf(s.detail) && <span className={styles.muted}>{textOf(s.detail)}</span>}
            </span>
            <span className={styles.muted}>{t(STEP_STATUS[status] as string)}</span>
          </li>
        );
      })}
    </ol>
  );
}

function Stat({ n }: { n: Obj }) {
  return (
    <div className={styles.stats}>
      {objects(n.items).map((it, i) => {
        const delta = textOf(it.delta);
        return (
          <div key={i} className={styles.stat}>
            <span className={styles.muted}>{textOf(it.label)}</span>
            <strong className={styles.statValue}>{textOf(it.value)}</strong>
            {delta && (
              <span className={styles.trend} data-trend={trendOf(delta)}>
                {delta}
              </span>
            )}
            {textOf(it.detail) && <span className={styles.muted}>{textOf(it.detail)}</span>}
          </div>
        );
      })}
    </div>
  );
}

function Meter({ n }: { n: Obj }) {
  const max = typeof n.max === "number" && n.max > 0 ? n.max : 100;
  const value = typeof n.value === "number" ? Math.min(max, Math.max(0, n.value)) : 0;
  const share = value / max;
  const text = textOf(n.display) || `${Math.round(share * 100)}%`;
  const tone = textOf(n.tone) || "neutral";
  if (n.shape === "ring") {
    const r = 16;
    const length = 2 * Math.PI * r;
    return (
      <div className={styles.meter} data-tone={tone}>
        <svg viewBox="0 0 40 40" width="48" height="48" role="img" aria-label={`${textOf(n.label)} ${text}`}>
          <circle cx="20" cy="20" r={r} className={styles.ringTrack} />
          <circle cx="20" cy="20" r={r} className={styles.ringFill} strokeDasharray={`${(share * length).toFixed(1)} ${length.toFixed(1)}`} transform="rotate(-90 20 20)" />
        </svg>
        <span>{textOf(n.label)}</span>
        <strong>{text}</strong>
      </div>
    );
  }
  return (
    <div className={styles.meterBar} data-tone={tone}>
      <span className={styles.meterHead}>
        <span>{textOf(n.label)}</span>
        <strong>{text}</strong>
      </span>
      <progress max={max} value={value} aria-label={textOf(n.label)} />
    </div>
  );
}

function PriceBreakdown({ n }: { n: Obj }) {
  const t = useTranslations("app.cards") as T;
  const total = (n.total ?? {}) as Obj;
  return (
    <dl className={styles.prices}>
      {objects(n.items).map((it, i) => (
        <div key={i} className={styles.priceRow}>
          <dt>
            {textOf(it.label)}
            {textOf(it.detail) && <span className={styles.muted}> · {textOf(it.detail)}</span>}
          </dt>
          <dd>{textOf(it.amount)}</dd>
        </div>
      ))}
      <div className={cx(styles.priceRow, styles.total)}>
        <dt>{textOf(total.label) || t("total")}</dt>
        <dd>{textOf(total.amount)}</dd>
      </div>
      {textOf(n.note) && <p className={styles.muted}>{textOf(n.note)}</p>}
    </dl>
  );
}

function CodeNode({ n }: { n: Obj }) {
  const t = useTranslations("app.cards") as T;
  const [copied, setCopied] = useState(false);
  const [open, setOpen] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const code = textOf(n.code);
  const lines = code.split("\n");
  const copy = () => {
    void copyText(code);
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };
  return (
    <figure className={styles.code}>
      <figcaption className={styles.codeHead}>
        <span>{textOf(n.title) || textOf(n.language)}</span>
        <button type="button" className={styles.linkButton} onClick={copy}>
          {copied ? t("copied") : t("copy")}
        </button>
      </figcaption>
      <pre>{lines.slice(0, CODE_LINES).join("\n")}</pre>
      {lines.length > CODE_LINES && (
        <button type="button" className={styles.linkButton} onClick={() => setOpen(true)}>
          {t("showAllLines", { count: lines.length })}
        </button>
      )}
      <Modal open={open} onClose={() => setOpen(false)} size="lg" title={textOf(n.title) || t("code")}>
        <pre className={styles.codeFull}>{code}</pre>
      </Modal>
    </figure>
  );
}

function LinkNode({ n }: { n: Obj }) {
  const url = textOf(n.url);
  return (
    <CardLink url={url} className={styles.linkCard}>
      <span className={styles.rowMain}>
        <strong>{textOf(n.title)}</strong>
        {textOf(n.description) && <span className={styles.muted}>{textOf(n.description)}</span>}
        <span className={styles.muted}>{hostOf(url)}</span>
      </span>
    </CardLink>
  );
}

function Gallery({ n }: { n: Obj }) {
  const t = useTranslations("app.cards") as T;
  const strip = useRef<HTMLDivElement>(null);
  const carousel = n.layout === "carousel";
  const scroll = (dir: 1 | -1) => {
    const el = strip.current;
    if (el) el.scrollBy({ left: dir * el.clientWidth * 0.8, behavior: "smooth" });
  };
  return (
    <div className={styles.galleryWrap}>
      <div ref={strip} className={carousel ? styles.carousel : styles.gallery}>
        {objects(n.items).map((it, i) => (
          <figure key={i} className={styles.galleryItem}>
            <CardImage src={it.src} alt={textOf(it.alt)} />
            {textOf(it.caption) && <figcaption className={styles.muted}>{textOf(it.caption)}</figcaption>}
          </figure>
        ))}
      </div>
      {carousel && (
        <span className={styles.carouselKeys}>
          <Button size="sm" variant="quiet" onClick={() => scroll(-1)} aria-label={t("previous")}>
            ‹
          </Button>
          <Button size="sm" variant="quiet" onClick={() => scroll(1)} aria-label={t("next")}>
            ›
          </Button>
        </span>
      )}
    </div>
  );
}

function Media({ n }: { n: Obj }) {
  const t = useTranslations("app.cards") as T;
  const ref = useRef<HTMLMediaElement | null>(null);
  const [playing, setPlaying] = useState(false);
  const [time, setTime] = useState(0);
  const [length, setLength] = useState(0);
  const [load, setLoad] = useState(false);
  const src = typeof n.src === "string" && isCardAddress(n.src, true) ? n.src : null;
  const title = textOf(n.title) || hostOf(src ?? "");
  if (!src) return <p className={styles.muted}>{title}</p>;
  // A web address plays only once asked, so that a card cannot make the page call a third party.
  if (!load) {
    return (
      <div className={styles.media}>
        <span>{title}</span>
        <Button size="sm" onClick={() => setLoad(true)}>
          {t("loadMedia")}
        </Button>
      </div>
    );
  }
  const common = {
    ref: (el: HTMLMediaElement | null) => void (ref.current = el),
    src,
    preload: "metadata" as const,
    onTimeUpdate: () => setTime(ref.current?.currentTime ?? 0),
    onLoadedMetadata: () => setLength(ref.current?.duration ?? 0),
    onPlay: () => setPlaying(true),
    onPause: () => setPlaying(false),
  };
  return (
    <div className={styles.media}>
      {n.kind === "video" ? <video {...common} className={styles.video} playsInline /> : <audio {...common} />}
      <span className={styles.mediaKeys}>
        <Button size="sm" onClick={() => (playing ? ref.current?.pause() : void ref.current?.play().catch(() => {}))}>
          {playing ? t("pause") : t("play")}
        </Button>
        <input
          type="range"
          min={0}
          max={Number.isFinite(length) && length > 0 ? length : 0}
          step="any"
          value={time}
          aria-label={t("seek")}
          onChange={(e) => {
            if (ref.current) ref.current.currentTime = Number(e.target.value);
          }}
        />
        <span className={styles.muted}>
          {clock(time)} / {clock(length)}
        </span>
      </span>
    </div>
  );
}

function AvatarList({ n }: { n: Obj }) {
  const t = useTranslations("app.cards.presence") as T;
  return (
    <ul className={styles.avatars}>
      {objects(n.items).map((it, i) => {
        const status = ["online", "away", "busy", "offline"].includes(textOf(it.status)) ? textOf(it.status) : null;
        return (
          <li key={i} className={styles.row}>
            <span className={styles.avatar} aria-hidden="true">
              {initials(textOf(it.name))}
              {status && <span className={styles.presence} data-presence={status} />}
            </span>
            <span className={styles.rowMain}>
              <span>{textOf(it.name)}</span>
              {textOf(it.detail) && <span className={styles.muted}>{textOf(it.detail)}</span>}
            </span>
            {status && <span className={styles.muted}>{t(status)}</span>}
          </li>
        );
      })}
    </ul>
  );
}

// ---- nodes that take values ---------------------------------------------------------------

function Choice({ n, actions }: { n: Obj; actions: Map<string, CardAction> }) {
  const t = useTranslations("app.cards") as T;
  const scope = useCardScope();
  const id = textOf(n.id);
  const options = objects(n.options);
  const value = scope.values[id];
  const action = typeof n.action === "string" ? actions.get(n.action) : undefined;
  const name = useId();
  const pick = (v: string) => {
    if (action && n.multi !== true) scope.act(action.id, { [id]: v });
    else scope.setValue(id, v);
  };
  const label = textOf(n.label) || t("choose");
  if (choiceLayout(n) === "segmented") {
    return (
      <div className={styles.field} data-choice={id} data-layout="segmented">
        <span className={styles.fieldLabel}>{label}</span>
        <Segmented value={typeof value === "string" ? value : ""} label={label} options={options.map((o) => ({ value: textOf(o.id), label: textOf(o.label) }))} onChange={pick} />
        <FieldError id={id} />
      </div>
    );
  }
  const multi = n.multi === true;
  const list = Array.isArray(value) ? value : [];
  return (
    <fieldset className={styles.field} data-choice={id} data-layout="rows">
      <legend className={styles.fieldLabel}>{label}</legend>
      {options.map((o) => {
        const oid = textOf(o.id);
        const checked = multi ? list.includes(oid) : value === oid;
        return (
          <label key={oid} className={cx(styles.optionRow, checked && styles.optionOn)}>
            <input
              type={multi ? "checkbox" : "radio"}
              name={name}
              checked={checked}
              onChange={() => (multi ? scope.setValue(id, checked ? list.filter((x) => x !== oid) : [...list, oid]) : pick(oid))}
            />
            <span className={styles.rowMain}>
              <span>{textOf(o.label)}</span>
              {textOf(o.detail) && <span className={styles.muted}>{textOf(o.detail)}</span>}
            </span>
          </label>
        );
      })}
      <FieldError id={id} />
    </fieldset>
  );
}

function Compare({ n, actions }: { n: Obj; actions: Map<string, CardAction> }) {
  const t = useTranslations("app.cards") as T;
  const scope = useCardScope();
  const id = textOf(n.id);
  const action = typeof n.action === "string" ? actions.get(n.action) : undefined;
  return (
    <div className={styles.compare} data-compare={id}>
      {objects(n.options).map((o) => {
        const oid = textOf(o.id);
        const chosenHere = scope.values[id] === oid;
        return (
          <div key={oid} className={cx(styles.compareOption, o.recommended === true && styles.recommended, chosenHere && styles.optionOn)}>
            <span className={styles.badges}>
              {o.recommended === true && <span className={styles.badge}>{t("recommended")}</span>}
              {chosenHere && <span className={styles.badge} data-tone="success">{t("chosen")}</span>}
            </span>
            {o.image !== undefined && <CardImage src={o.image} alt={textOf(o.title)} />}
            <strong>{textOf(o.title)}</strong>
            {textOf(o.subtitle) && <span className={styles.muted}>{textOf(o.subtitle)}</span>}
            {textOf(o.price) && <span className={styles.price}>{textOf(o.price)}</span>}
            <ul className={styles.list}>
              {strings(o.points).map((p, i) => (
                <li key={i}>{p}</li>
              ))}
            </ul>
            {o.url !== undefined && (
              <CardLink url={o.url} className={styles.linkButton}>
                {hostOf(textOf(o.url))}
              </CardLink>
            )}
            <Button size="sm" variant={o.recommended === true ? "primary" : "plain"} disabled={!scope.canAct || !action} onClick={() => action && scope.act(action.id, { [id]: oid })} data-compare-choose={oid}>
              {t("chooseOption")}
            </Button>
          </div>
        );
      })}
    </div>
  );
}

function Checklist({ n, guide }: { n: Obj; guide: boolean }) {
  const t = useTranslations("app.cards") as T;
  const scope = useCardScope();
  const id = textOf(n.id);
  const items = guide ? objects(n.steps) : objects(n.items);
  if (guide) {
    return (
      <ol className={styles.guide}>
        {items.map((s, i) => (
          <li key={i}>
            <strong>{textOf(s.title)}</strong>
            {textOf(s.detail) && <p className={styles.muted}>{textOf(s.detail)}</p>}
            {s.image !== undefined && <CardImage src={s.image} alt={textOf(s.title)} />}
          </li>
        ))}
      </ol>
    );
  }
  const done = Array.isArray(scope.values[id]) ? (scope.values[id] as unknown[]).filter((x): x is string => typeof x === "string") : [];
  return (
    <fieldset className={styles.field} data-checklist={id}>
      <legend className={styles.fieldLabel}>
        {textOf(n.label)} <span className={styles.muted}>{t("doneOf", { done: done.filter((d) => items.some((it) => it.id === d)).length, total: items.length })}</span>
      </legend>
      {items.map((it) => {
        const iid = textOf(it.id);
        const on = done.includes(iid);
        return (
          <label key={iid} className={styles.optionRow}>
            <input type="checkbox" checked={on} onChange={() => scope.setValue(id, on ? done.filter((x) => x !== iid) : [...done, iid])} />
            <span className={styles.rowMain}>
              <span className={cx(on && styles.struck)}>{textOf(it.label)}</span>
              {textOf(it.detail) && <span className={styles.muted}>{textOf(it.detail)}</span>}
            </span>
          </label>
        );
      })}
    </fieldset>
  );
}

function Slots({ n, actions }: { n: Obj; actions: Map<string, CardAction> }) {
  const t = useTranslations("app.cards") as T;
  const scope = useCardScope();
  const id = textOf(n.id);
  const action = typeof n.action === "string" ? actions.get(n.action) : undefined;
  return (
    <fieldset className={styles.field} data-slots={id}>
      <legend className={styles.fieldLabel}>{textOf(n.label) || t("pickTime")}</legend>
      <div className={styles.slots}>
        {objects(n.slots).map((s) => {
          const sid = textOf(s.id);
          const on = scope.values[id] === sid;
          return (
            <button
              key={sid}
              type="button"
              className={cx(styles.slot, on && styles.optionOn)}
              aria-pressed={on}
              disabled={action ? !scope.canAct : false}
              onClick={() => (action ? scope.act(action.id, { [id]: sid }) : scope.setValue(id, sid))}
            >
              <strong>{textOf(s.day)}</strong> {textOf(s.time)}
              {textOf(s.detail) && <span className={styles.muted}> · {textOf(s.detail)}</span>}
            </button>
          );
        })}
      </div>
      <FieldError id={id} />
    </fieldset>
  );
}

const INPUT_TYPES: Readonly<Record<string, string>> = lookupTable({ text: "text", number: "number", date: "date", time: "time", datetime: "datetime-local" });

function Field({ f }: { f: Obj }) {
  const scope = useCardScope();
  const t = useTranslations("app.cards") as T;
  const id = textOf(f.id);
  const kind = textOf(f.kind) || "text";
  const value = scope.values[id];
  const set = (v: unknown) => scope.setValue(id, v);
  const inputId = useId();
  const label = `${textOf(f.label)}${f.required === true ? " *" : ""}`;
  const min = typeof f.min === "number" ? f.min : undefined;
  const max = typeof f.max === "number" ? f.max : undefined;
  const step = typeof f.step === "number" && f.step > 0 ? f.step : 1;
  const options = objects(f.options).map((o) => ({ value: textOf(o.id), label: textOf(o.label) }));
  const invalid = scope.problems[id] !== undefined;
  let control: ReactNode;
  if (kind === "longtext") {
    control = <TextArea id={inputId} rows={3} value={textOf(value)} placeholder={textOf(f.placeholder)} maxLength={typeof f.maxLength === "number" ? f.maxLength : undefined} aria-invalid={invalid} onChange={(e) => set(e.target.value)} />;
  } else if (kind === "toggle") {
    control = <Toggle checked={value === true} onChange={set} label={textOf(f.label)} />;
  } else if (kind === "select") {
    control = (
      <select id={inputId} className={styles.select} value={textOf(value)} aria-invalid={invalid} onChange={(e) => set(e.target.value)}>
        <option value="">{textOf(f.placeholder) || t("pick")}</option>
        {options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
    );
  } else if (kind === "segmented") {
    control = <Segmented value={textOf(value)} options={options} label={textOf(f.label)} onChange={set} />;
  } else if (kind === "multiselect") {
    const list = Array.isArray(value) ? value : [];
    control = (
      <span className={styles.chips}>
        {options.map((o) => {
          const on = list.includes(o.value);
          return (
            <button key={o.value} type="button" className={cx(styles.slot, on && styles.optionOn)} aria-pressed={on} onClick={() => set(on ? list.filter((x) => x !== o.value) : [...list, o.value])}>
              {o.label}
            </button>
          );
        })}
      </span>
    );
  } else if (kind === "slider") {
    control = (
      <span className={styles.sliderRow}>
        <input id={inputId} type="range" min={min} max={max} step={step} value={typeof value === "number" ? value : (min ?? 0)} onChange={(e) => set(Number(e.target.value))} />
        <output htmlFor={inputId}>{textOf(value)}</output>
      </span>
    );
  } else if (kind === "stepper") {
    const n = typeof value === "number" ? value : (min ?? 0);
    const clamp = (v: number) => Math.min(max ?? Infinity, Math.max(min ?? -Infinity, v));
    control = (
      <span className={styles.stepper}>
        <Button size="sm" onClick={() => set(clamp(n - step))} aria-label={t("less")} disabled={min !== undefined && n <= min}>
          −
        </Button>
        <output id={inputId}>{n}</output>
        <Button size="sm" onClick={() => set(clamp(n + step))} aria-label={t("more")} disabled={max !== undefined && n >= max}>
          +
        </Button>
      </span>
    );
  } else if (kind === "rating") {
    const stars = max !== undefined && max >= 3 && max <= 10 ? max : 5;
    control = (
      <span className={styles.stars} role="radiogroup" aria-label={textOf(f.label)}>
        {Array.from({ length: stars }, (_, i) => (
          <button key={i} type="button" role="radio" aria-checked={value === i + 1} aria-label={t("stars", { count: i + 1 })} className={cx(styles.star, typeof value === "number" && i < value && styles.starOn)} onClick={() => set(i + 1)}>
            ★
          </button>
        ))}
      </span>
    );
  } else {
    control = (
      <TextInput
        id={inputId}
        type={INPUT_TYPES[kind] ?? "text"}
        value={textOf(value)}
        placeholder={textOf(f.placeholder)}
        min={min}
        max={max}
        step={kind === "number" ? step : undefined}
        maxLength={typeof f.maxLength === "number" ? f.maxLength : undefined}
        aria-invalid={invalid}
        onChange={(e) => set(kind === "number" ? (e.target.value === "" ? "" : Number(e.target.value)) : e.target.value)}
      />
    );
  }
  return (
    <div className={styles.field} data-field={id} data-kind={kind}>
      {kind !== "toggle" && (
        <label className={styles.fieldLabel} htmlFor={inputId}>
          {label}
        </label>
      )}
      {control}
      {textOf(f.help) && <span className={styles.muted}>{textOf(f.help)}</span>}
      <FieldError id={id} min={kind === "rating" ? 1 : min} max={kind === "rating" ? (max ?? 5) : max} />
    </div>
  );
}

// ---- conflicts and the commit graph -------------------------------------------------------

function Hunk({ h, pick, onPick, oursLabel, theirsLabel }: { h: Obj; pick: ConflictPick | null; onPick(p: ConflictPick): void; oursLabel: string; theirsLabel: string }) {
  const t = useTranslations("app.cards.conflict") as T;
  const [editing, setEditing] = useState<string | null>(null);
  const result = conflictLines(h, pick);
  const name = typeof pick === "string" ? pick : pick ? "edit" : null;
  const lines = (list: string[], cls?: string) => list.map((l, i) => <div key={i} className={cls}>{l || " "}</div>);
  const rows = editing === null ? 0 : Math.min(14, Math.max(3, editing.split("\n").length));
  return (
    <div className={styles.hunk} data-hunk={textOf(h.id)} data-choice={name ?? ""}>
      <pre className={styles.context}>{lines(strings(h.before))}</pre>
      <div className={styles.sides}>
        <div className={styles.side} data-side="ours">
          <span className={styles.sideLabel}>{oursLabel}</span>
          <pre>{lines(strings(h.ours))}</pre>
        </div>
        <div className={styles.side} data-side="theirs">
          <span className={styles.sideLabel}>{theirsLabel}</span>
          <pre>{lines(strings(h.theirs))}</pre>
        </div>
      </div>
      <pre className={styles.context}>{lines(strings(h.after))}</pre>
      <div className={styles.hunkKeys} role="group" aria-label={t("choose")}>
        {(["ours", "theirs", "both"] as const).map((c) => (
          <Button key={c} size="sm" variant={name === c ? "primary" : "plain"} aria-pressed={name === c} onClick={() => onPick(c)} data-pick={c}>
            {t(`keep.${c}`)}
          </Button>
        ))}
        <Button size="sm" variant={name === "edit" ? "primary" : "plain"} aria-pressed={name === "edit"} onClick={() => setEditing(result.map((l) => l.text).join("\n"))} data-pick="edit">
          {t("edit")}
        </Button>
      </div>
      {editing !== null && (
        <div className={styles.field}>
          <TextArea rows={rows} value={editing} aria-label={t("edit")} onChange={(e) => setEditing(e.target.value)} />
          <span className={styles.hunkKeys}>
            <Button
              size="sm"
              variant="primary"
              onClick={() => {
                onPick({ choice: "edit", lines: editing.split("\n") });
                setEditing(null);
              }}
            >
              {t("save")}
            </Button>
            <Button size="sm" variant="quiet" onClick={() => setEditing(null)}>
              {t("cancel")}
            </Button>
          </span>
        </div>
      )}
      {pick !== null && (
        <div className={styles.result}>
          <span className={styles.sideLabel}>{t("result")}</span>
          {result.length === 0 ? (
            <span className={styles.muted}>{t("nothingKept")}</span>
          ) : (
            <pre>
              {result.map((l, i) => (
                <div key={i} data-origin={l.origin} className={styles.resultLine}>
                  {l.text || " "}
                </div>
              ))}
            </pre>
          )}
        </div>
      )}
    </div>
  );
}

function Diff({ n }: { n: Obj }) {
  const t = useTranslations("app.cards.conflict") as T;
  const scope = useCardScope();
  const id = textOf(n.id);
  const hunks = objects(n.hunks);
  const value = isPlainObject(scope.values[id]) ? (scope.values[id] as Obj) : null;
  // Hunk ids are the agent's: only the value's own members count.
  const picks = hunks.map((h) => conflictChoice(h, value && Object.hasOwn(value, textOf(h.id)) ? value[textOf(h.id)] : undefined));
  const done = picks.filter((p) => p !== null).length;
  return (
    <section className={styles.conflict} data-conflict={id}>
      <header className={styles.codeHead}>
        <span className={styles.file}>{textOf(n.file)}</span>
        <span className={styles.muted} data-resolved={`${done}/${hunks.length}`}>
          {t("resolved", { done, total: hunks.length })}
        </span>
      </header>
      {hunks.map((h, i) => (
        <Hunk
          key={textOf(h.id) || i}
          h={h}
          pick={picks[i] ?? null}
          oursLabel={textOf(n.ours_label) || t("mine")}
          theirsLabel={textOf(n.theirs_label) || t("theirs")}
          onPick={(p) => scope.setValue(id, { [textOf(h.id)]: p })}
        />
      ))}
    </section>
  );
}

const COL = 28;
const LANE = 22;
const LANE_CLASSES = ["ours", "theirs", "lane3", "lane4"];

function CommitGraph({ n }: { n: Obj }) {
  const t = useTranslations("app.cards") as T;
  const { commits, edges, lanes } = commitGraphLanes(n);
  const x = (col: number) => COL / 2 + col * COL;
  const y = (lane: number) => LANE / 2 + lane * LANE;
  const branches = objects(n.branches);
  return (
    <figure className={styles.graph}>
      <div className={styles.graphScroll}>
        <svg width={Math.max(1, commits.length) * COL} height={lanes * LANE} role="img" aria-label={t("commitGraph")}>
          {edges.map((e) => (
            <path key={`${e.from}-${e.to}`} d={edgePath(e, x, y)} className={styles.edge} data-lane={LANE_CLASSES[e.toLane % 4]} />
          ))}
          {commits.map((c) => (
            <circle key={c.id} cx={x(c.col)} cy={y(c.lane)} r={5} className={cx(styles.commit, c.pending && styles.pendingCommit)} data-lane={LANE_CLASSES[c.lane % 4]}>
              <title>{c.pending ? t("mergeNotMade") : `${c.id.slice(0, 7)} ${c.message}`}</title>
            </circle>
          ))}
        </svg>
      </div>
      <figcaption className={styles.graphLegend}>
        {branches.map((b, i) => (
          <span key={i} data-lane={LANE_CLASSES[i % 4]} className={styles.legendItem}>
            {textOf(b.name)}
          </span>
        ))}
        {commits.some((c) => c.pending) && <span className={styles.muted}>{t("mergeNotMade")}</span>}
      </figcaption>
    </figure>
  );
}

// ---- the body -----------------------------------------------------------------------------

function Containers({ n, actions }: { n: Obj; actions: Map<string, CardAction> }) {
  const [tab, setTab] = useState(() => (typeof n.value === "string" ? n.value : textOf(objects(n.tabs)[0]?.id)));
  if (n.type === "tabs") {
    const tabs = objects(n.tabs);
    const current = tabs.find((x) => x.id === tab) ?? tabs[0];
    return (
      <div className={styles.tabs}>
        <Segmented value={textOf(current?.id)} label={textOf(n.label) || textOf(current?.label)} options={tabs.map((x) => ({ value: textOf(x.id), label: textOf(x.label) }))} onChange={setTab} />
        <CardBody nodes={current?.children} actions={actions} />
      </div>
    );
  }
  if (n.type === "accordion") {
    return (
      <div className={styles.accordion}>
        {objects(n.items).map((it, i) => (
          <details key={i}>
            <summary>
              <strong>{textOf(it.title)}</strong>
              {textOf(it.detail) && <span className={styles.muted}> · {textOf(it.detail)}</span>}
            </summary>
            <CardBody nodes={it.children} actions={actions} />
          </details>
        ))}
      </div>
    );
  }
  return (
    <div className={styles.columns}>
      {objects(n.columns).map((col, i) => (
        <div key={i}>
          <CardBody nodes={col.children} actions={actions} />
        </div>
      ))}
    </div>
  );
}

function Node({ n, actions }: { n: Obj; actions: Map<string, CardAction> }): ReactNode {
  switch (n.type) {
    case "section":
      return (
        <section className={styles.section} data-tone={textOf(n.tone) || undefined}>
          {textOf(n.title) && <h4 className={styles.sectionTitle}>{textOf(n.title)}</h4>}
          <CardBody nodes={n.children} actions={actions} />
        </section>
      );
    case "divider":
      return <hr className={styles.divider} />;
    case "text":
      return <Markdown text={textOf(n.md)} />;
    case "keyvalue":
      return (
        <dl className={styles.keyvalue}>
          {objects(n.items).map((it, i) => (
            <Fragment key={i}>
              <dt>{textOf(it.k)}</dt>
              <dd>{textOf(it.v)}</dd>
            </Fragment>
          ))}
        </dl>
      );
    case "list":
      return <ListNode n={n} />;
    case "table":
      return <TableNode n={n} />;
    case "image":
      return <CardImage src={n.src} alt={textOf(n.alt)} />;
    case "graph": {
      const g = n.graph as Obj | undefined;
      return g ? <GraphBlock lang={"items" in g ? "graph" : "chart"} body={JSON.stringify(g)} complete /> : null;
    }
    case "progress":
      return <Progress n={n} />;
    case "timeline":
      return (
        <ol className={styles.timeline}>
          {objects(n.items).map((it, i) => (
            <li key={i}>
              <span className={styles.muted}>{textOf(it.time)}</span>
              <strong>{textOf(it.title)}</strong>
              {textOf(it.detail) && <span className={styles.muted}>{textOf(it.detail)}</span>}
            </li>
          ))}
        </ol>
      );
    case "choice":
      return <Choice n={n} actions={actions} />;
    case "compare":
      return <Compare n={n} actions={actions} />;
    case "form":
      return (
        <div className={styles.form}>
          {objects(n.fields).map((f) => (
            <Field key={textOf(f.id)} f={f} />
          ))}
        </div>
      );
    case "buttons":
      return (
        <div className={styles.buttons}>
          {objects(n.actions).map((a) => {
            const action = actions.get(textOf(a.id));
            return action ? <ActionButton key={action.id} action={action} /> : null;
          })}
        </div>
      );
    case "commit_graph":
      return <CommitGraph n={n} />;
    case "stat":
      return <Stat n={n} />;
    case "meter":
      return <Meter n={n} />;
    case "price_breakdown":
      return <PriceBreakdown n={n} />;
    case "tabs":
    case "accordion":
    case "columns":
      return <Containers n={n} actions={actions} />;
    case "grid":
      return (
        <div className={styles.grid}>
          {objects(n.items).map((it, i) => (
            <div key={i} className={styles.gridItem}>
              {typeof it.icon === "string" && <ToolIcon name={glyphOf(it.icon)} size={16} />}
              <span>{textOf(it.title)}</span>
              {textOf(it.value) && <strong>{textOf(it.value)}</strong>}
              {textOf(it.detail) && <span className={styles.muted}>{textOf(it.detail)}</span>}
            </div>
          ))}
        </div>
      );
    case "callout":
      return (
        <aside className={styles.callout} data-tone={textOf(n.tone) || "info"}>
          {textOf(n.title) && <strong>{textOf(n.title)}</strong>}
          <Markdown text={textOf(n.md)} />
        </aside>
      );
    case "quote": {
      const by = [textOf(n.by), textOf(n.source)].filter(Boolean).join(", ");
      return (
        <blockquote className={styles.quote}>
          <p>{textOf(n.text)}</p>
          {by && <footer className={styles.muted}>{by}</footer>}
        </blockquote>
      );
    }
    case "code":
      return <CodeNode n={n} />;
    case "link":
      return <LinkNode n={n} />;
    case "gallery":
      return <Gallery n={n} />;
    case "media":
      return <Media n={n} />;
    case "avatar_list":
      return <AvatarList n={n} />;
    case "steps_guide":
      return <Checklist n={n} guide />;
    case "checklist":
      return <Checklist n={n} guide={false} />;
    case "calendar_slots":
      return <Slots n={n} actions={actions} />;
    default:
      return null;
  }
}

/** The nodes in order; runs of rows and of conflicts are grouped into one list. */
export function CardBody({ nodes, actions }: { nodes: unknown; actions: Map<string, CardAction> }) {
  const list = objects(nodes);
  const out: ReactNode[] = [];
  for (let i = 0; i < list.length; ) {
    const n = list[i] as Obj;
    if (n.type === "row" || n.type === "diff") {
      const type = n.type;
      const run: Obj[] = [];
      while (i < list.length && (list[i] as Obj).type === type) run.push(list[i++] as Obj);
      out.push(
        type === "row" ? (
          <ul key={`g${i}`} className={styles.rows}>
            {run.map((r, j) => (
              <Row key={j} n={r} actions={actions} />
            ))}
          </ul>
        ) : (
          <div key={`g${i}`} className={styles.conflicts}>
            {run.map((d, j) => (
              <Diff key={j} n={d} />
            ))}
          </div>
        ),
      );
      continue;
    }
    out.push(<Node key={i} n={n} actions={actions} />);
    i++;
  }
  return <div className={styles.body}>{out}</div>;
}
