// Groups: the organisation's groups as a tree (children by name, indented by depth) with their
// member counts, the group each is inside and those a provider manages over SCIM; new and rename
// take a name and a parent; the members drawer edits who is in a group.

import { useId, useMemo, useState } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { TextInput } from "../../kit/controls";
import { confirmDialog } from "../../kit/confirm";
import { cx } from "../../kit/cx";
import { useAsync, useBusy } from "../async";
import { useWork } from "../context";
import { WorkAvatar, WorkBadge, WorkButton, WorkDialog, WorkDrawer, WorkEmpty, WorkField, WorkLoader, WorkSection } from "../kit";
import { parseGroups, parseMembers, type GroupRow, type MemberRow } from "./Members";
import styles from "./admin.module.css";

/** The groups depth first, children sorted by name; a group whose parent is gone is a root, and none is left out. */
export function groupTree(groups: readonly GroupRow[]): { group: GroupRow; depth: number }[] {
  const ids = new Set(groups.map((g) => g.id));
  const children = new Map<string | null, GroupRow[]>();
  for (const g of groups) {
    const parent = g.parentId && ids.has(g.parentId) && g.parentId !== g.id ? g.parentId : null;
    children.set(parent, [...(children.get(parent) ?? []), g]);
  }
  const out: { group: GroupRow; depth: number }[] = [];
  const seen = new Set<string>();
  const walk = (parent: string | null, depth: number) => {
    for (const g of (children.get(parent) ?? []).sort((a, b) => a.name.localeCompare(b.name))) {
      // A loop in what the service answered is drawn once, not forever.
      if (seen.has(g.id)) continue;
      seen.add(g.id);
      out.push({ group: g, depth });
      walk(g.id, depth + 1);
    }
  };
  walk(null, 0);
  // Groups in a loop of parents have no root: each is drawn from the first one unseen.
  for (const g of [...groups].sort((a, b) => a.name.localeCompare(b.name))) {
    if (seen.has(g.id)) continue;
    seen.add(g.id);
    out.push({ group: g, depth: 0 });
    walk(g.id, 1);
  }
  return out;
}

/** A group and every group inside it. */
function withDescendants(groups: readonly GroupRow[], id: string): Set<string> {
  const out = new Set([id]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const g of groups)
      if (g.parentId && out.has(g.parentId) && !out.has(g.id)) {
        out.add(g.id);
        grew = true;
      }
  }
  return out;
}

interface Loaded {
  members: MemberRow[];
  groups: GroupRow[];
}

export default function Groups() {
  const { client } = useWork();
  const load = useAsync<Loaded>(() => Promise.all([client.work.members(), client.work.groups()]).then(([m, g]) => ({ members: parseMembers(m), groups: parseGroups(g) })), [client]);
  return <WorkLoader load={load}>{(data) => <GroupList data={data} reload={load.reload} />}</WorkLoader>;
}

function GroupList({ data, reload }: { data: Loaded; reload: () => void }) {
  const t = useTranslations("app.work.admin.groups");
  const { client, can, toast, refreshPeople } = useWork();
  const manage = can("members.manage");
  const [editing, setEditing] = useState<GroupRow | "new" | null>(null);
  const [drawer, setDrawer] = useState<GroupRow | null>(null);
  const tree = useMemo(() => groupTree(data.groups), [data.groups]);
  const byId = useMemo(() => new Map(data.groups.map((g) => [g.id, g])), [data.groups]);

  const remove = async (g: GroupRow) => {
    const ok = await confirmDialog({ title: t("delete.title", { name: g.name }), body: t("delete.description"), confirmLabel: t("delete.confirm"), danger: true });
    if (!ok) return;
    try {
      await client.work.deleteGroup(g.id);
      toast(t("delete.done", { name: g.name }), "success");
      reload();
      void refreshPeople();
    } catch (err) {
      toast(err instanceof Error ? err.message : String(err), "error");
    }
  };

  return (
    <WorkSection
      title={t("title")}
      sub={t("groupCount", { count: data.groups.length })}
      actions={
        manage ? (
          <WorkButton kind="primary" icon="plus" onClick={() => setEditing("new")}>
            {t("new")}
          </WorkButton>
        ) : undefined
      }
    >
      {tree.length === 0 ? (
        <WorkEmpty icon="people" title={t("empty.title")} body={t("empty.body")} />
      ) : (
        <ul className={styles.list} data-groups="">
          {tree.map(({ group: g, depth }) => {
            const parent = g.parentId ? byId.get(g.parentId) : undefined;
            return (
              <li key={g.id} className={cx(styles.row, depth > 0 && styles[`indent${Math.min(depth, 3)}`])} data-group={g.name} data-depth={depth}>
                <div className={styles.rowMain}>
                  <span className={styles.rowTitle}>
                    {g.name}
                    {g.externalId && <WorkBadge>{t("scim")}</WorkBadge>}
                  </span>
                  <span className={styles.muted}>
                    {t("memberCount", { count: g.memberIds.length })}
                    {parent ? ` · ${t("inside", { name: parent.name })}` : ""}
                  </span>
                </div>
                {manage && (
                  <div className={styles.actions}>
                    <WorkButton size="sm" icon="people" onClick={() => setDrawer(g)}>
                      {t("members")}
                    </WorkButton>
                    <WorkButton size="sm" kind="ghost" onClick={() => setEditing(g)}>
                      {t("rename")}
                    </WorkButton>
                    <WorkButton size="sm" kind="ghost" icon="trash" onClick={() => void remove(g)}>
                      <span className="visually-hidden">{t("deleteLabel", { name: g.name })}</span>
                    </WorkButton>
                  </div>
                )}
              </li>
            );
          })}
        </ul>
      )}
      {editing !== null && <GroupDialog groups={data.groups} group={editing === "new" ? null : editing} onClose={() => setEditing(null)} onSaved={reload} />}
      <MembersDrawer group={drawer} members={data.members} onClose={() => setDrawer(null)} onSaved={reload} />
    </WorkSection>
  );
}

function GroupDialog({ groups, group, onClose, onSaved }: { groups: GroupRow[]; group: GroupRow | null; onClose: () => void; onSaved: () => void }) {
  const t = useTranslations("app.work.admin.groups.dialog");
  const { client, toast, refreshPeople } = useWork();
  const [name, setName] = useState(group?.name ?? "");
  const [parentId, setParentId] = useState(group?.parentId ?? "");
  const [error, setError] = useState<string | null>(null);
  const busy = useBusy();
  const ids = useId();
  // Not itself, nor a group inside it.
  const excluded = group ? withDescendants(groups, group.id) : new Set<string>();
  const parents = groups.filter((g) => !excluded.has(g.id)).sort((a, b) => a.name.localeCompare(b.name));

  const save = () => {
    if (!name.trim()) {
      setError(t("nameRequired"));
      return;
    }
    setError(null);
    void busy.run(
      "save",
      async () => {
        const fields = { name: name.trim(), parentId: parentId || null };
        if (group) await client.work.updateGroup(group.id, fields);
        else await client.work.createGroup(fields);
        toast(group ? t("saved", { name: fields.name }) : t("created", { name: fields.name }), "success");
        onSaved();
        void refreshPeople();
        onClose();
      },
      setError,
    );
  };

  return (
    <WorkDialog
      open
      onClose={onClose}
      title={group ? t("editTitle") : t("create")}
      footer={
        <WorkButton kind="primary" busy={busy.busy === "save"} onClick={save}>
          {group ? t("save") : t("create")}
        </WorkButton>
      }
    >
      <form
        className={styles.form}
        data-group-form=""
        onSubmit={(e) => {
          e.preventDefault();
          save();
        }}
      >
        <WorkField label={t("name")} error={error} htmlFor={`${ids}-name`}>
          <TextInput id={`${ids}-name`} value={name} onChange={(e) => setName(e.target.value)} maxLength={80} />
        </WorkField>
        <WorkField label={t("parent")} htmlFor={`${ids}-parent`}>
          <select id={`${ids}-parent`} className={styles.select} value={parentId} onChange={(e) => setParentId(e.target.value)}>
            <option value="">{t("noParent")}</option>
            {parents.map((g) => (
              <option key={g.id} value={g.id}>
                {g.name}
              </option>
            ))}
          </select>
        </WorkField>
      </form>
    </WorkDialog>
  );
}

function MembersDrawer({ group, members, onClose, onSaved }: { group: GroupRow | null; members: MemberRow[]; onClose: () => void; onSaved: () => void }) {
  const t = useTranslations("app.work.admin.groups.drawer");
  const { client, toast, refreshPeople } = useWork();
  const [chosen, setChosen] = useState<Set<string> | null>(null);
  const [search, setSearch] = useState("");
  const [shownFor, setShownFor] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const busy = useBusy();
  const searchId = useId();
  // Opening another group starts from its own members.
  if (group && shownFor !== group.id) {
    setShownFor(group.id);
    setChosen(new Set(group.memberIds));
    setSearch("");
    setError(null);
  }
  const selected = chosen ?? new Set<string>();
  const q = search.trim().toLowerCase();
  const candidates = members
    .filter((m) => m.status !== "suspended")
    .filter((m) => !q || m.name.toLowerCase().includes(q) || m.email.toLowerCase().includes(q))
    .sort((a, b) => (a.kind === b.kind ? a.name.localeCompare(b.name) : a.kind === "person" ? -1 : 1));

  const close = () => {
    setShownFor(null);
    onClose();
  };
  const save = () =>
    group &&
    busy.run(
      "save",
      async () => {
        await client.work.setGroupMembers(group.id, [...selected]);
        toast(t("saved", { name: group.name }), "success");
        onSaved();
        void refreshPeople();
        close();
      },
      setError,
    );

  return (
    <WorkDrawer
      open={group !== null}
      onClose={close}
      title={t("title", { name: group?.name ?? "" })}
      sub={t("selected", { count: selected.size })}
      footer={
        <WorkButton kind="primary" busy={busy.busy === "save"} onClick={() => void save()}>
          {t("save")}
        </WorkButton>
      }
    >
      <div className={styles.form} data-group-drawer="">
        <label htmlFor={searchId} className="visually-hidden">
          {t("search")}
        </label>
        <TextInput id={searchId} type="search" placeholder={t("search")} value={search} onChange={(e) => setSearch(e.target.value)} />
        <div className={styles.checks}>
          {candidates.map((m) => (
            <label key={m.userId} className={styles.check} data-pick={m.name}>
              <input
                type="checkbox"
                checked={selected.has(m.userId)}
                onChange={(e) =>
                  setChosen((old) => {
                    const next = new Set(old ?? []);
                    if (e.target.checked) next.add(m.userId);
                    else next.delete(m.userId);
                    return next;
                  })
                }
              />
              <WorkAvatar name={m.name} agent={m.kind === "agent"} size="sm" />
              <span>{m.name}</span>
              {m.kind === "agent" && <span className={styles.muted}>{t("ai")}</span>}
            </label>
          ))}
        </div>
        {error && (
          <p className={styles.formError} role="alert">
            {error}
          </p>
        )}
      </div>
    </WorkDrawer>
  );
}
