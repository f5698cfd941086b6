// The skills tab: the skills grouped by top branch, searched and filtered to those learned with
// the user, and the chosen skill beside them (below them on a narrow window, with a way back).

import { useCallback, useState } from "react";
import { useTranslations } from "../core/i18n/provider";
import { useApp } from "../core/session/context";
import { Button } from "../kit/Button";
import { Chip } from "../kit/Chip";
import { SearchField } from "../kit/search-field";
import { cx } from "../kit/cx";
import { AppIcon } from "../kit/icons/app";
import { EmptyState } from "../kit/states";
import { useLatestLoad, useRunner } from "./load";
import { Loading } from "./Loading";
import { SkillDetail, UsageText } from "./SkillDetail";
import { groupSkills, readSkillTree } from "./skills";
import styles from "./knows.module.css";

export function SkillsTab() {
  const t = useTranslations("app.knows");
  const { client } = useApp();
  const fetch = useCallback(async () => readSkillTree(await client.skillsTree()), [client]);
  const { data: skills, error, waking, load } = useLatestLoad(fetch);
  const [query, setQuery] = useState("");
  const [learnedOnly, setLearnedOnly] = useState(false);
  const [chosen, setSelected] = useState<string | null>(null);
  // A skill that went away (deleted, or moved under another path) is no longer chosen.
  const selected = chosen && skills?.some((s) => s.path === chosen) ? chosen : null;
  /** Bumped after every change, so the open skill is read again. */
  const [version, setVersion] = useState(0);
  const { busy, run } = useRunner(() => {
    load();
    setVersion((v) => v + 1);
  });


  if (!skills) return <Loading error={error} waking={waking} onRetry={load} />;

  const learned = skills.filter((s) => s.learned).length;
  const groups = groupSkills(skills, query, learnedOnly);
  const list =
    skills.length === 0 ? (
      <EmptyState icon={<AppIcon name="sparkle" size={28} />} title={t("skills.emptyTitle")}>
        {t("skills.emptyBody")}
      </EmptyState>
    ) : learnedOnly && learned === 0 ? (
      <EmptyState
        title={t("skills.noneLearnedTitle")}
        action={
          <Button size="sm" onClick={() => setLearnedOnly(false)}>
            {t("skills.showAll")}
          </Button>
        }
      >
        {t("skills.noneLearned")}
      </EmptyState>
    ) : groups.length === 0 ? (
      <p className={styles.muted}>{t("noMatch", { q: query.trim() })}</p>
    ) : (
      <div className={styles.skillGroups} data-skill-list="">
        {groups.map((g) => (
          <div key={g.branch} className={styles.skillGroup} role="group" aria-label={g.branch || undefined}>
            {g.branch && <h3 className={styles.groupTitle}>{g.branch}</h3>}
            <ul className={styles.skillRows}>
              {g.skills.map((s) => (
                <li key={s.path}>
                  <button type="button" className={cx(styles.skillRow, s.path === selected && styles.skillRowOn)} aria-current={s.path === selected || undefined} onClick={() => setSelected(s.path)} data-skill={s.path}>
                    <span className={styles.skillName}>
                      {s.name}
                      {s.locked && <AppIcon name="lock" size={12} className={styles.lockIcon} />}
                      {s.learned && <span className={cx(styles.badge, styles.accent)}>{t("skills.learnedShort")}</span>}
                      {s.edited && <span className={cx(styles.badge, styles.warning)}>{t("skills.edited")}</span>}
                    </span>
                    {s.description && <span className={styles.skillDescription}>{s.description}</span>}
                    <span className={styles.skillUsage}>
                      <UsageText skill={s} />
                    </span>
                  </button>
                </li>
              ))}
            </ul>
          </div>
        ))}
      </div>
    );

  return (
    <div className={cx(styles.skills, selected && styles.skillsPicked)}>
      <div className={styles.skillsList}>
        <div className={styles.toolbar}>
          <SearchField className={styles.searchBox} label={t("skills.search")} clearLabel={t("clearSearch")} placeholder={t("skills.search")} value={query} onChange={setQuery} />
          <Chip selected={learnedOnly} aria-pressed={learnedOnly} onClick={() => setLearnedOnly((v) => !v)} data-learned-filter="">
            {t("skills.learnedFilter")}
          </Chip>
        </div>
        <p className={styles.muted}>{t("skills.learnedCount", { count: learned })}</p>
        {list}
      </div>
      <div className={styles.skillPane}>
        {selected ? (
          <SkillDetail key={selected} path={selected} version={version} skills={skills} run={run} busy={busy} onBack={() => {
              setSelected(null);
              // Back in the list, the focus returns to the skill it came from.
              requestAnimationFrame(() => document.querySelector<HTMLElement>(`[data-skill="${CSS.escape(selected)}"]`)?.focus());
            }}
            onMoved={setSelected}
          />
        ) : (
          <div className={styles.pick}>
            <strong>{t("skills.pick")}</strong>
            <span className={styles.muted}>{t("skills.pickHint")}</span>
          </div>
        )}
      </div>
    </div>
  );
}
