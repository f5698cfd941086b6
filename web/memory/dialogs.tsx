// The memory tab's dialogs: adding a fact, a place's summary, moving a place or a fact, merging
// a place, a fact's privacy and keeping, and the reset. Each hands its change to the page's
// runner and closes when it went through.

import { useId, useState, type FormEvent, type ReactNode } from "react";
import { useLocale, useTranslations } from "../core/i18n/provider";
import { Button } from "../kit/Button";
import { Segmented, TextArea, TextInput } from "../kit/controls";
import { Modal } from "../kit/Modal";
import { FieldRow } from "../kit/page";
import { lastPiece, normalisePath, resetWordTyped, type Fact, type MemoryNode } from "./model";
import { toSecondPerson } from "./wording";
import type { Run } from "./load";
import styles from "./knows.module.css";

const NONE = "\u0000none";
const NEW = "\u0000new";

export interface PathChoice {
  /** A listed place, NONE (the top level) or NEW (typed). */
  picked: string;
  typed: string;
}

export const emptyChoice = (picked = ""): PathChoice => ({ picked, typed: "" });

/** The chosen place, normalised; "" for the top level; null while nothing usable is chosen. */
export function chosenPath(choice: PathChoice): string | null {
  if (choice.picked === NONE) return "";
  if (choice.picked === NEW) return normalisePath(choice.typed) || null;
  return choice.picked || null;
}

/**
 * Where a thing named `name` goes: picking a place puts it inside that place (or at the top
 * level), typing a path gives it exactly that path; null while nothing usable is chosen.
 */
export function destination(choice: PathChoice, name: string): string | null {
  const chosen = chosenPath(choice);
  if (chosen === null) return null;
  if (choice.picked === NEW) return chosen;
  return chosen === "" ? name : `${chosen}/${name}`;
}

/** Pick a place from a list, or type a new one ("people/dana"). */
export function PathPicker({
  paths,
  value,
  onChange,
  label,
  top = false,
  typed = true,
  hint,
}: {
  paths: readonly string[];
  value: PathChoice;
  onChange: (choice: PathChoice) => void;
  label: string;
  /** Offers the top level. */
  top?: boolean;
  /** Offers a new, typed place. */
  typed?: boolean;
  hint?: ReactNode;
}) {
  const t = useTranslations("app.knows");
  const tm = useTranslations("app.knows.memory");
  const selectId = useId();
  const inputId = useId();
  const preview = value.picked === NEW ? normalisePath(value.typed) : "";
  return (
    <>
      <FieldRow label={label} htmlFor={selectId} hint={hint}>
        <select id={selectId} className={styles.select} value={value.picked} onChange={(e) => onChange({ ...value, picked: e.target.value })} data-path-picker="">
          <option value="" disabled>
            {t("pathPick")}
          </option>
          {top && <option value={NONE}>{t("pathNone")}</option>}
          {paths.map((p) => (
            <option key={p} value={p}>
              {p.split("/").join(" / ")}
            </option>
          ))}
          {typed && <option value={NEW}>{t("pathNew")}</option>}
        </select>
      </FieldRow>
      {value.picked === NEW && (
        <FieldRow label={t("pathTyped")} htmlFor={inputId} hint={preview ? preview.split("/").join(" / ") : tm("whereHint")}>
          <TextInput id={inputId} value={value.typed} placeholder="people/dana" onChange={(e) => onChange({ ...value, typed: e.target.value })} data-path-typed="" autoFocus />
        </FieldRow>
      )}
    </>
  );
}

/** A dialog whose body is a form: Enter in a field submits it, the footer's primary button too. */
export function FormDialog({
  open,
  onClose,
  title,
  description,
  submit,
  danger = false,
  canSubmit,
  busy,
  onSubmit,
  children,
}: {
  open: boolean;
  onClose: () => void;
  title: string;
  description?: string;
  submit: string;
  danger?: boolean;
  canSubmit: boolean;
  busy: boolean;
  onSubmit: () => void;
  children: ReactNode;
}) {
  const t = useTranslations("app.knows");
  const formId = useId();
  const send = (e: FormEvent) => {
    e.preventDefault();
    if (canSubmit && !busy) onSubmit();
  };
  return (
    <Modal
      open={open}
      onClose={onClose}
      size="sm"
      title={title}
      description={description}
      footer={
        <>
          <Button variant="plain" onClick={onClose}>
            {t("cancel")}
          </Button>
          <Button type="submit" form={formId} variant={danger ? "danger" : "primary"} disabled={!canSubmit || busy}>
            {submit}
          </Button>
        </>
      }
    >
      <form id={formId} onSubmit={send} className={styles.form}>
        {children}
      </form>
    </Modal>
  );
}


export function AddFactDialog({ paths, at, run, busy, onClose, add }: { paths: string[]; at: string | null; run: Run; busy: boolean; onClose: () => void; add: (path: string, text: string) => Promise<unknown> }) {
  const t = useTranslations("app.knows.memory");
  const [text, setText] = useState("");
  const [where, setWhere] = useState<PathChoice>(() => emptyChoice(at ?? (paths.length ? "" : NEW)));
  const textId = useId();
  const path = chosenPath(where);
  return (
    <FormDialog
      open
      onClose={onClose}
      title={t("addFact")}
      submit={t("addFact")}
      canSubmit={text.trim() !== "" && !!path}
      busy={busy}
      onSubmit={async () => {
        if (await run("add", () => add(path!, text.trim()), t("added"))) onClose();
      }}
    >
      <FieldRow label={t("what")} htmlFor={textId}>
        <TextArea id={textId} value={text} rows={3} placeholder={t("addFactPlaceholder")} onChange={(e) => setText(e.target.value)} data-autofocus="" />
      </FieldRow>
      <PathPicker label={t("where")} paths={paths} value={where} onChange={setWhere} hint={where.picked === NEW ? undefined : t("whereHint")} />
    </FormDialog>
  );
}

export function SummaryDialog({ node, run, busy, onClose, save }: { node: MemoryNode; run: Run; busy: boolean; onClose: () => void; save: (summary: string) => Promise<unknown> }) {
  const t = useTranslations("app.knows.memory");
  const tk = useTranslations("app.knows");
  const [summary, setSummary] = useState(node.summary);
  const id = useId();
  return (
    <FormDialog
      open
      onClose={onClose}
      title={node.summary ? t("editSummary") : t("addSummary")}
      description={node.path.split("/").join(" / ")}
      submit={tk("save")}
      canSubmit={summary.trim() !== node.summary.trim()}
      busy={busy}
      onSubmit={async () => {
        if (await run("summary", () => save(summary.trim()), tk("saved"))) onClose();
      }}
    >
      <FieldRow label={t("summary")} htmlFor={id}>
        <TextArea id={id} value={summary} rows={4} onChange={(e) => setSummary(e.target.value)} data-autofocus="" />
      </FieldRow>
    </FormDialog>
  );
}

/** "Rename or move": picking a place puts the node inside it; typing a path renames it to that path. */
export function MoveNodeDialog({ node, targets, run, busy, onClose, move }: { node: MemoryNode; targets: string[]; run: Run; busy: boolean; onClose: () => void; move: (to: string) => Promise<unknown> }) {
  const t = useTranslations("app.knows.memory");
  const tk = useTranslations("app.knows");
  const [where, setWhere] = useState<PathChoice>(emptyChoice());
  const name = lastPiece(node.path);
  const to = destination(where, name);
  return (
    <FormDialog
      open
      onClose={onClose}
      title={t("moveNodeTitle", { name })}
      description={t("moveNodeHint")}
      submit={tk("moveHere")}
      canSubmit={!!to && to !== node.path}
      busy={busy}
      onSubmit={async () => {
        if (await run("move", () => move(to!), t("moved"))) onClose();
      }}
    >
      <PathPicker label={tk("pathLabel")} paths={targets} value={where} onChange={setWhere} top={node.path.includes("/")} />
    </FormDialog>
  );
}

export function MergeDialog({ node, targets, run, busy, onClose, merge }: { node: MemoryNode; targets: string[]; run: Run; busy: boolean; onClose: () => void; merge: (into: string) => Promise<unknown> }) {
  const t = useTranslations("app.knows.memory");
  const tk = useTranslations("app.knows");
  const [where, setWhere] = useState<PathChoice>(emptyChoice());
  const name = lastPiece(node.path);
  const into = chosenPath(where);
  return (
    <FormDialog
      open
      onClose={onClose}
      title={t("mergeTitle", { name })}
      description={t("mergeHint", { name })}
      submit={t("mergeButton")}
      canSubmit={!!into}
      busy={busy}
      onSubmit={async () => {
        if (await run("merge", () => merge(into!), t("merged"))) onClose();
      }}
    >
      <PathPicker label={tk("pathLabel")} paths={targets} value={where} onChange={setWhere} typed={false} />
    </FormDialog>
  );
}

export function MoveFactDialog({ path, fact, paths, run, busy, onClose, move }: { path: string; fact: Fact; paths: string[]; run: Run; busy: boolean; onClose: () => void; move: (to: string) => Promise<unknown> }) {
  const t = useTranslations("app.knows.memory");
  const tk = useTranslations("app.knows");
  const [where, setWhere] = useState<PathChoice>(emptyChoice());
  const to = chosenPath(where);
  return (
    <FormDialog
      open
      onClose={onClose}
      title={t("moveFactTitle")}
      description={toSecondPerson(fact.text)}
      submit={tk("moveHere")}
      canSubmit={!!to && to !== path}
      busy={busy}
      onSubmit={async () => {
        if (await run("moveFact", () => move(to!), t("moved"))) onClose();
      }}
    >
      <PathPicker label={tk("pathLabel")} paths={paths.filter((p) => p !== path)} value={where} onChange={setWhere} />
    </FormDialog>
  );
}

type Privacy = "normal" | "personal" | "sensitive";

export function PrivacyDialog({ fact, busy, onClose, setMeta }: { fact: Fact; busy: boolean; onClose: () => void; setMeta: (meta: Record<string, unknown>, success: string) => Promise<boolean> }) {
  const t = useTranslations("app.knows.memory");
  const tk = useTranslations("app.knows");
  return (
    <Modal open onClose={onClose} size="sm" title={t("privacy")} description={toSecondPerson(fact.text)}>
      <div className={styles.form} data-privacy="">
        <div className={styles.field}>
          <span className={styles.fieldLabel}>{t("privacyLabel")}</span>
          <Segmented<Privacy>
            label={t("privacyLabel")}
            value={fact.sensitivity}
            onChange={(sensitivity) => void setMeta({ sensitivity }, tk("saved"))}
            options={[
              { value: "normal", label: t("privacyNormal") },
              { value: "personal", label: t("privacyPersonal") },
              { value: "sensitive", label: t("privateOption") },
            ]}
          />
          <span className={styles.hint}>{t("privateHint")}</span>
        </div>
        <div className={styles.field}>
          <span className={styles.fieldLabel}>{t("keeping")}</span>
          {fact.sensitivity === "sensitive" ? (
            <span className={styles.hint}>{t("privateKept")}</span>
          ) : fact.shortTerm ? (
            <div className={styles.keepRow}>
              <span className={styles.hint}>{t("temporaryHint")}</span>
              <Button size="sm" disabled={busy} onClick={() => void setMeta({ keep: true }, t("keptToast"))}>
                {t("keep")}
              </Button>
            </div>
          ) : (
            <div className={styles.keepRow}>
              <span className={styles.hint}>{t("keptHint")}</span>
              <Button size="sm" disabled={busy} onClick={() => void setMeta({ keep: false }, t("temporaryToast"))}>
                {t("makeTemporary")}
              </Button>
            </div>
          )}
        </div>
      </div>
    </Modal>
  );
}

type Scope = "memory" | "all";

export function ResetDialog({ run, busy, onClose, reset }: { run: Run; busy: boolean; onClose: () => void; reset: (scope: Scope) => Promise<unknown> }) {
  const t = useTranslations("app.knows.memory");
  const locale = useLocale();
  const [scope, setScope] = useState<Scope>("memory");
  const [typed, setTyped] = useState("");
  const word = t("resetWord");
  const wordId = useId();
  const ok = resetWordTyped(typed, locale, word.normalize("NFC").toLocaleUpperCase(locale));
  return (
    <FormDialog
      open
      onClose={onClose}
      title={t("resetModalTitle")}
      description={t("resetModalBody")}
      submit={t("resetButton")}
      danger
      canSubmit={ok}
      busy={busy}
      onSubmit={async () => {
        if (await run("reset", () => reset(scope), t("resetDone"))) onClose();
      }}
    >
      <fieldset className={styles.fieldset}>
        <legend className={styles.fieldLabel}>{t("resetWhat")}</legend>
        {(["memory", "all"] as const).map((s) => (
          <label key={s} className={styles.radio}>
            <input type="radio" name="reset-scope" value={s} checked={scope === s} onChange={() => setScope(s)} />
            <span>{t(s === "memory" ? "scopeMemory" : "scopeAll")}</span>
          </label>
        ))}
      </fieldset>
      <FieldRow label={t("typeReset", { word })} htmlFor={wordId} hint={t("resetUndoNote")}>
        <TextInput id={wordId} value={typed} autoComplete="off" spellCheck={false} onChange={(e) => setTyped(e.target.value)} data-reset-word="" />
      </FieldRow>
    </FormDialog>
  );
}
