// The teachers and students tabs: a search sent 200 ms after the last key, each person's row
// with their activity, the under-13 switch (shown at once, the stored value again after a
// failure) and the role choice (a row whose role leaves the tab goes).

import { useEffect, useRef, useState } from "react";
import { useTranslations } from "../../core/i18n";
import { errorMessage } from "../../core/client/errors";
import { useApp } from "../../core/session/context";
import { Toggle } from "../../kit/controls";
import { useNow } from "../../kit/now";
import { useEduData } from "../use-edu";
import { LearnBadge } from "../kit/page";
import { LearnEmpty, LoadState } from "../kit/parts";
import type { SchoolApi } from "./api";
import { activityText, initials, roleBelongs, roleChoices, type PeopleKind, type Person, type T } from "./logic";
import styles from "./school.module.css";

const SEARCH_MS = 200;

// Counts the changes made to people in this page load: a list loaded before the newest change is
// loaded afresh when a search or a tab shows it again, rather than drawn from what was kept.
let changes = 0;

export function PeopleTab({ kind, api, onChange }: { kind: PeopleKind; api: SchoolApi; onChange: () => void }) {
  const t = useTranslations("app.learn.school");
  const { toast } = useApp();
  const [typed, setTyped] = useState("");
  const [q, setQ] = useState("");
  const [version, setVersion] = useState(changes);
  useEffect(() => {
    const timer = setTimeout(() => {
      setQ(typed.trim());
      setVersion(changes);
    }, SEARCH_MS);
    return () => clearTimeout(timer);
  }, [typed]);
  const people = useEduData<{ people: Person[] }>(`school-${kind}:${version}:${q}`, () => api.schoolPeople(kind, q));
  const [busy, setBusy] = useState<string | null>(null);
  const now = useNow(false);
  const rows = people.data?.people ?? [];
  // The list as it is now, read when an answer lands (another change may have landed first).
  const latest = useRef(rows);
  useEffect(() => {
    latest.current = rows;
  });
  const roleName = (role: string) => (t.has(`people.roles.${role}`) ? t(`people.roles.${role}`) : role);
  const roleLower = (role: string) => (t.has(`people.rolesLower.${role}`) ? t(`people.rolesLower.${role}`) : role);

  const replace = (userId: string, next: Person | null) => {
    const current = latest.current;
    people.setData({ people: next ? current.map((p) => (p.userId === userId ? next : p)) : current.filter((p) => p.userId !== userId) });
  };

  const setUnder13 = (person: Person, on: boolean) => {
    const changed = { ...person, under13: on };
    people.setData({ people: latest.current.map((p) => (p.userId === person.userId ? changed : p)) });
    api.setUnder13(person.userId, on).then(
      (answer) => {
        changes++;
        replace(person.userId, answer);
        onChange();
      },
      (err: unknown) => {
        toast(errorMessage(err), "error");
        people.reload();
      },
    );
  };

  const setRole = async (person: Person, role: string) => {
    setBusy(person.userId);
    try {
      await api.setSchoolRole(person.userId, role);
      toast(t("people.nowRole", { name: person.name, role: roleLower(role) }), "success");
      changes++;
      replace(person.userId, roleBelongs(kind, role) ? { ...person, role } : null);
      onChange();
    } catch (err) {
      toast(errorMessage(err), "error");
    } finally {
      setBusy(null);
    }
  };

  const under = rows.filter((p) => p.under13).length;
  const search = kind === "teachers" ? t("people.searchTeachers") : t("people.searchStudents");
  return (
    <div className={styles.stack}>
      <div className={styles.toolbar}>
        <input type="search" className={styles.search} placeholder={search} aria-label={search} value={typed} onChange={(e) => setTyped(e.target.value)} data-testid="people-search" />
        {people.data && (
          <span className={styles.muted} data-testid="people-count">
            {t(`people.${kind}`, { count: rows.length })}
            {kind === "students" && under > 0 ? t("people.under13", { under }) : ""}
          </span>
        )}
      </div>
      {kind === "students" && <p className={styles.notice}>{t("people.coppa")}</p>}
      {!people.data ? (
        <LoadState error={people.error} status={people.status} onRetry={people.reload} />
      ) : rows.length === 0 ? (
        <LearnEmpty glyph="users" compact title={q ? t(kind === "teachers" ? "people.noTeachersMatch" : "people.noStudentsMatch", { query: q }) : t(kind === "teachers" ? "people.noTeachers" : "people.noStudents")}>
          {q ? t("people.noMatchText") : t(kind === "teachers" ? "people.noTeachersText" : "people.noStudentsText")}
        </LearnEmpty>
      ) : (
        <ul className={styles.people}>
          {rows.map((p) => (
            <li key={p.userId} className={styles.person} data-person={p.email} data-role={p.role}>
              <span className={styles.avatar} aria-hidden="true">
                {initials(p.name)}
              </span>
              <span className={styles.personText}>
                <span className={styles.personName}>
                  {p.name}
                  {p.status === "invited" && <LearnBadge tone="faint">{t("people.invited")}</LearnBadge>}
                </span>
                <span className={styles.muted}>{p.email}</span>
                <span className={styles.muted}>
                  {t("people.classes", { count: p.classes ?? 0 })}
                  {" · "}
                  {activityText(p.lastActiveAt, now, t as T)}
                </span>
              </span>
              <span className={styles.personActions}>
                {kind === "students" && (
                  <label className={styles.switchLabel}>
                    <Toggle checked={!!p.under13} onChange={(on) => setUnder13(p, on)} label={t("people.under13Label", { name: p.name })} />
                    <span aria-hidden="true">{t("people.under13Switch")}</span>
                  </label>
                )}
                <select
                  className={styles.select}
                  aria-label={t("people.roleFor", { name: p.name })}
                  value={p.role}
                  disabled={p.role === "owner" || busy === p.userId}
                  onChange={(e) => void setRole(p, e.target.value)}
                >
                  {roleChoices(kind, p.role).map((r) => (
                    <option key={r} value={r}>
                      {roleName(r)}
                    </option>
                  ))}
                </select>
              </span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
