// One skill: what it is for, its tools and instructions, how often it was used, and what the
// user may do with it: edit, lock, move and delete a skill learned with them; revert a built-in
// one the assistant changed. A skill with saved code shows that code's review.

import { useCallback, useEffect, useId, useRef, useState } from "react";
import { useLocale, useTranslations } from "../core/i18n/provider";
import { useApp } from "../core/session/context";
import { Button } from "../kit/Button";
import { confirmDialog } from "../kit/confirm";
import { TextArea, TextInput } from "../kit/controls";
import { cx } from "../kit/cx";
import { AppIcon } from "../kit/icons/app";
import { BackButton, FieldRow } from "../kit/page";
import { ErrorNotice, SkeletonRows } from "../kit/states";
import { formatDate } from "../kit/text";
import { destination, emptyChoice, FormDialog, PathPicker, type PathChoice } from "./dialogs";
import { useLatestLoad, type Run } from "./load";
import { lastPiece } from "./model";
import { readSkill, reachesNothing, skillBranches, skillPatch, type SavedCode, type Skill, type SkillSummary } from "./skills";
import { ago } from "./when";
import styles from "./knows.module.css";

/** Where the skills tab shows the list or one skill, not both (as in its stylesheet). */
export const NARROW = "(max-width: 760px)";

/** "Not used yet", or the use count with how long ago it was last used, in the locale's words. */
export function UsageText({ skill }: { skill: Pick<SkillSummary, "usageCount" | "lastUsed"> }) {
  const t = useTranslations("app.knows.skills");
  const locale = useLocale();
  const [now] = useState(Date.now);
  if (skill.usageCount <= 0) return <>{t("neverUsed")}</>;
  if (skill.lastUsed === null) return <>{t("used", { count: skill.usageCount })}</>;
  const when = ago(skill.lastUsed, now, locale);
  return <>{t("usedWhen", { count: skill.usageCount, when })}</>;
}

export function SkillDetail({ path, version, skills, run, busy, onBack, onMoved }: { path: string; version: number; skills: SkillSummary[]; run: Run; busy: string | null; onBack: () => void; onMoved: (path: string) => void }) {
  const t = useTranslations("app.knows");
  const { client } = useApp();
  const fetch = useCallback(async () => readSkill(await client.skillLeaf(path)), [client, path]);
  const { data: skill, error, load } = useLatestLoad(fetch);
  // `version` moves on after every change: the skill is read again.
  const seenVersion = useRef(version);
  useEffect(() => {
    if (seenVersion.current === version) return;
    seenVersion.current = version;
    load();
  }, [version, load]);
  const [editing, setEditing] = useState(false);
  const [moving, setMoving] = useState(false);
  // On a narrow window the list gave way to the skill: the focus follows to its title.
  const title = useRef<HTMLHeadingElement>(null);
  const loaded = skill !== null;
  useEffect(() => {
    if (loaded && matchMedia(NARROW).matches) title.current?.focus();
  }, [loaded]);

  const back = (
    <div className={styles.skillBack}>
      <BackButton onClick={onBack} label={t("back")} />
    </div>
  );
  if (!skill) {
    return (
      <div className={styles.skillDetail}>
        {back}
        {error ? <ErrorNotice text={error} onRetry={load} /> : <SkeletonRows count={3} />}
      </div>
    );
  }

  const remove = async () => {
    if (!(await confirmDialog({ title: t("skills.deleteTitle", { name: skill.name }), body: t("skills.deleteBody"), confirmLabel: t("skills.delete"), danger: true }))) return;
    if (await run("delete", () => client.deleteSkillLeaf(skill.path), t("skills.deleted"))) onBack();
  };
  const revert = async () => {
    if (!(await confirmDialog({ title: t("skills.revertTitle", { name: skill.name }), body: t("skills.revertBody"), confirmLabel: t("skills.revert") }))) return;
    await run("revert", () => client.revertSkillLeaf(skill.path), t("skills.reverted"));
  };
  const lock = (locked: boolean) => run("lock", () => client.lockSkillLeaf(skill.path, locked), t(locked ? "skills.lockedToast" : "skills.unlockedToast"));

  return (
    <article className={styles.skillDetail} data-skill-detail={skill.path} aria-labelledby="skill-title">
      {back}
      <header className={styles.skillHead}>
        <h2 id="skill-title" ref={title} tabIndex={-1} className={styles.skillTitle}>
          {skill.name}
        </h2>
        <div className={styles.factMeta}>
          <span className={cx(styles.badge, skill.learned && styles.accent)}>{skill.learned ? t("skills.learned") : t("skills.shipped")}</span>
          {skill.edited && <span className={cx(styles.badge, styles.warning)}>{t("skills.edited")}</span>}
          {skill.locked && (
            <span className={styles.badge}>
              <AppIcon name="lock" size={12} /> {t("skills.locked")}
            </span>
          )}
          <span className={styles.muted}>
            <UsageText skill={skill} />
          </span>
        </div>
        {skill.description && <p className={styles.skillLead}>{skill.description}</p>}
        <p className={styles.muted}>{skill.path.split("/").join(" / ")}</p>
      </header>

      {editing ? (
        <SkillEditor skill={skill} busy={busy !== null} onCancel={() => setEditing(false)} onSave={async (patch) => (await run("edit", () => client.updateSkillLeaf(skill.path, patch), t("saved"))) && setEditing(false)} />
      ) : (
        <>
          {skill.tools.length > 0 && (
            <section className={styles.skillPart}>
              <h3 className={styles.partTitle}>{t("skills.tools")}</h3>
              <ul className={styles.tools}>
                {skill.tools.map((tool) => (
                  <li key={tool} className={styles.badge}>
                    {tool}
                  </li>
                ))}
              </ul>
            </section>
          )}
          <section className={styles.skillPart}>
            <h3 className={styles.partTitle}>{t("skills.instructions")}</h3>
            {skill.body ? <div className={styles.body}>{skill.body}</div> : <p className={styles.muted}>{t("skills.noBody")}</p>}
          </section>
        </>
      )}

      {skill.learned ? (
        <>
          {skill.locked && <p className={styles.note}>{t("skills.lockedNote")}</p>}
          {!editing && (
            <div className={styles.skillActions}>
              <Button size="sm" onClick={() => setEditing(true)} data-skill-edit="">
                <AppIcon name="edit" size={16} />
                {t("skills.edit")}
              </Button>
              <Button size="sm" title={t("skills.lockHint")} disabled={busy !== null} onClick={() => void lock(!skill.locked)} data-skill-lock="">
                <AppIcon name="lock" size={16} />
                {skill.locked ? t("skills.unlock") : t("skills.lock")}
              </Button>
              <Button size="sm" onClick={() => setMoving(true)} data-skill-move="">
                <AppIcon name="folder" size={16} />
                {t("skills.move")}
              </Button>
              <Button size="sm" variant="quiet" disabled={busy !== null} onClick={() => void remove()} data-skill-delete="">
                <AppIcon name="trash" size={16} />
                {t("skills.delete")}
              </Button>
            </div>
          )}
        </>
      ) : (
        <>
          <p className={styles.note}>{t("skills.readOnly")}</p>
          {skill.edited && (
            <div className={styles.skillActions}>
              <Button size="sm" disabled={busy !== null} onClick={() => void revert()} data-skill-revert="">
                {t("skills.revert")}
              </Button>
            </div>
          )}
        </>
      )}

      {skill.tool && <SavedCodeCard tool={skill.tool} />}

      {moving && (
        <MoveSkillDialog
          skill={skill}
          branches={skillBranches(skills, skill.path)}
          run={run}
          busy={busy !== null}
          onClose={() => setMoving(false)}
          move={async (to) => {
            await client.moveSkillLeaf(skill.path, to);
            onMoved(to);
          }}
        />
      )}
    </article>
  );
}

function SkillEditor({ skill, busy, onCancel, onSave }: { skill: Skill; busy: boolean; onCancel: () => void; onSave: (patch: Record<string, string>) => void }) {
  const t = useTranslations("app.knows");
  const [edit, setEdit] = useState({ name: skill.name, description: skill.description, body: skill.body });
  const nameId = useId();
  const descriptionId = useId();
  const bodyId = useId();
  const patch = skillPatch(skill, edit);
  return (
    <form
      className={styles.form}
      data-skill-editor=""
      onSubmit={(e) => {
        e.preventDefault();
        if (patch && edit.name.trim()) onSave(patch);
        else if (!patch) onCancel();
      }}
    >
      <FieldRow label={t("skills.name")} htmlFor={nameId}>
        <TextInput id={nameId} value={edit.name} onChange={(e) => setEdit({ ...edit, name: e.target.value })} aria-invalid={edit.name.trim() === "" || undefined} />
      </FieldRow>
      <FieldRow label={t("skills.descriptionLabel")} htmlFor={descriptionId}>
        <TextInput id={descriptionId} value={edit.description} onChange={(e) => setEdit({ ...edit, description: e.target.value })} />
      </FieldRow>
      <FieldRow label={t("skills.body")} htmlFor={bodyId}>
        <TextArea id={bodyId} value={edit.body} rows={8} onChange={(e) => setEdit({ ...edit, body: e.target.value })} />
      </FieldRow>
      <div className={styles.editorActions}>
        <Button size="sm" variant="plain" onClick={onCancel}>
          {t("cancel")}
        </Button>
        <Button size="sm" variant="primary" type="submit" disabled={busy || !patch || edit.name.trim() === ""}>
          {t("save")}
        </Button>
      </div>
    </form>
  );
}

/** Move a skill to another branch keeping its leaf name, or to a typed path. */
function MoveSkillDialog({ skill, branches, run, busy, onClose, move }: { skill: Skill; branches: string[]; run: Run; busy: boolean; onClose: () => void; move: (to: string) => Promise<unknown> }) {
  const t = useTranslations("app.knows");
  const [where, setWhere] = useState<PathChoice>(emptyChoice());
  const to = destination(where, lastPiece(skill.path));
  return (
    <FormDialog
      open
      onClose={onClose}
      title={t("skills.moveTitle", { name: skill.name })}
      description={t("skills.moveHint")}
      submit={t("moveHere")}
      canSubmit={!!to && to !== skill.path}
      busy={busy}
      onSubmit={async () => {
        if (await run("move", () => move(to!), t("skills.moved"))) onClose();
      }}
    >
      <PathPicker label={t("pathLabel")} paths={branches} value={where} onChange={setWhere} top={skill.path.includes("/")} />
    </FormDialog>
  );
}

const VERDICT_TONE = { approved: styles.success, pending: styles.warning, changed: styles.warning, rejected: styles.danger } as const;

function SavedCodeCard({ tool }: { tool: SavedCode }) {
  const t = useTranslations("app.knows.skills.tool");
  const locale = useLocale();
  const [shown, setShown] = useState(false);
  const codeId = useId();
  const detail =
    tool.verdict === "approved"
      ? tool.at !== null
        ? t("approvedDetail", { date: formatDate(tool.at, locale) })
        : t("approvedDetailNoDate")
      : t(`${tool.verdict}Detail`);
  return (
    <section className={styles.codeCard} data-saved-code={tool.verdict} aria-labelledby="saved-code-title">
      <div className={styles.codeHead}>
        <h3 id="saved-code-title" className={styles.partTitle}>
          {t("title")}
        </h3>
        <span className={cx(styles.badge, VERDICT_TONE[tool.verdict])}>{t(tool.verdict)}</span>
        {tool.version && <span className={styles.muted}>{t("version", { version: tool.version })}</span>}
      </div>
      <p className={styles.hint}>{detail}</p>
      <h4 className={styles.smallTitle}>{t("reach")}</h4>
          <ul className={styles.reach}>
            {tool.permissions.map((p) => (
              <li key={p}>
                <AppIcon name={reachesNothing(p) ? "lock" : "globe"} size={14} />
                <span>{p}</span>
              </li>
            ))}
            <li>
              <AppIcon name="shield" size={14} />
              <span>{t("never")}</span>
            </li>
          </ul>
      {tool.reasons.length > 0 && (
        <>
          <h4 className={styles.smallTitle}>{t("why")}</h4>
          <ul className={styles.reasons}>
            {tool.reasons.slice(0, 4).map((r) => (
              <li key={r}>{r}</li>
            ))}
          </ul>
        </>
      )}
      <Button size="sm" variant="quiet" aria-expanded={shown} aria-controls={codeId} onClick={() => setShown((v) => !v)} data-show-code="">
        {shown ? t("hideCode") : t("showCode")}
      </Button>
      <div id={codeId} hidden={!shown} className={styles.codeBox}>
        {tool.code ? (
          <pre className={styles.code}>
            <code>{tool.code}</code>
          </pre>
        ) : (
          <p className={styles.muted}>{t("noCode")}</p>
        )}
      </div>
      <p className={styles.hint}>{t("revokeHint")}</p>
    </section>
  );
}
