// Members: everyone in the organisation (people first, then AI teammates, each by name), their
// roles and offboarding, the invites still open and the invite dialog. Those who may only read
// see the list without role menus, Remove or invites.

import { useId, useMemo, useState } from "react";
import { isPlainObject } from "../../core/guards";
import { useTranslations } from "../../core/i18n/provider";
import { TextArea, TextInput } from "../../kit/controls";
import { copyText } from "../../kit/clipboard";
import { useAsync, useBusy } from "../async";
import { useWork } from "../context";
import { workUntil } from "../format";
import { CopyButton, InviteResult, WorkAvatar, WorkBadge, WorkButton, WorkDialog, WorkEmpty, WorkField, WorkLoader, WorkSection, type SentInvite } from "../kit";
import { ROLE_LABELS, roleLabel } from "../labels";
import { assignableRoles, checkEmails, roleCovers } from "./rules";
import styles from "./admin.module.css";

type Rec = Record<string, unknown>;
const recs = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isPlainObject) : []);
const str = (v: unknown): string => (typeof v === "string" ? v : "");

export interface MemberRow {
  userId: string;
  name: string;
  email: string;
  kind: "person" | "agent";
  role: string;
  status: string;
}
export interface InviteRow {
  id: string;
  email: string;
  role: string;
  url: string;
  expired: boolean;
  expiresAt: string;
  invitedByName: string;
}
export interface GroupRow {
  id: string;
  name: string;
  parentId: string | null;
  memberIds: string[];
  externalId: string | null;
}

export const parseMembers = (v: unknown): MemberRow[] =>
  recs(v)
    .map((m) => ({ userId: str(m.userId) || str(m.id), name: str(m.name) || str(m.email), email: str(m.email), kind: m.kind === "agent" ? ("agent" as const) : ("person" as const), role: str(m.role), status: str(m.status) || "active" }))
    .filter((m) => m.userId);
export const parseGroups = (v: unknown): GroupRow[] =>
  recs(v)
    .map((g) => ({ id: str(g.id), name: str(g.name), parentId: str(g.parentId) || null, memberIds: Array.isArray(g.memberIds) ? g.memberIds.filter((x): x is string => typeof x === "string") : [], externalId: str(g.externalId) || null }))
    .filter((g) => g.id);
const parseInvites = (v: unknown): InviteRow[] =>
  recs(v)
    .map((i) => ({ id: str(i.id), email: str(i.email), role: str(i.role), url: str(i.url), expired: i.expired === true, expiresAt: str(i.expiresAt), invitedByName: str(i.invitedByName) }))
    .filter((i) => i.id);

/** People before agents, each by name; filtered by name or e-mail, case ignored. */
export function memberList(members: readonly MemberRow[], search: string): MemberRow[] {
  const q = search.trim().toLowerCase();
  return members
    .filter((m) => !q || m.name.toLowerCase().includes(q) || m.email.toLowerCase().includes(q))
    .sort((a, b) => (a.kind === b.kind ? a.name.localeCompare(b.name) : a.kind === "person" ? -1 : 1));
}

interface Loaded {
  members: MemberRow[];
  groups: GroupRow[];
  invites: InviteRow[];
}

export default function Members() {
  const { client, can } = useWork();
  const manage = can("members.manage");
  const load = useAsync<Loaded>(
    () =>
      Promise.all([client.work.members(), client.work.groups(), manage ? client.work.invites() : Promise.resolve([])]).then(([m, g, i]) => ({
        members: parseMembers(m),
        groups: parseGroups(g),
        invites: parseInvites(i),
      })),
    [client, manage],
  );
  return (
    <WorkLoader load={load}>
      {(data) => (
        <>
          <People data={data} manage={manage} update={load.setData} reloadInvites={() => load.reload()} />
          {manage && <Pending data={data} update={load.setData} reload={load.reload} />}
        </>
      )}
    </WorkLoader>
  );
}

type Update = (f: (old: Loaded | undefined) => Loaded) => void;

function People({ data, manage, update, reloadInvites }: { data: Loaded; manage: boolean; update: Update; reloadInvites: () => void }) {
  const t = useTranslations("app.work.admin.members");
  const { client, cur, myId, toast, refreshPeople } = useWork();
  const [search, setSearch] = useState("");
  const [inviting, setInviting] = useState(false);
  const [offboarding, setOffboarding] = useState<MemberRow | null>(null);
  const busy = useBusy();
  const searchId = useId();
  const roles = assignableRoles(cur.membership.role, cur.org.kind);
  const shown = useMemo(() => memberList(data.members, search), [data.members, search]);
  const onError = (message: string) => void toast(message, "error");

  const changeRole = (m: MemberRow, role: string) =>
    busy.run(
      `role:${m.userId}`,
      async () => {
        await client.work.updateMember(m.userId, { role });
        update((old) => ({ ...old!, members: old!.members.map((x) => (x.userId === m.userId ? { ...x, role } : x)) }));
        toast(t("roleChanged", { name: m.name, role: roleLabel(role) }), "success");
      },
      onError,
    );

  return (
    <WorkSection
      title={t("people.title")}
      sub={t("people.sub", { count: data.members.filter((m) => m.status !== "suspended").length })}
      actions={
        manage ? (
          <WorkButton kind="primary" icon="plus" onClick={() => setInviting(true)}>
            {t("invite.title")}
          </WorkButton>
        ) : undefined
      }
    >
      <div className={styles.toolbar}>
        <label htmlFor={searchId} className="visually-hidden">
          {t("people.searchLabel")}
        </label>
        <TextInput id={searchId} type="search" data-member-search="" className={styles.search} placeholder={t("people.searchLabel")} value={search} onChange={(e) => setSearch(e.target.value)} />
      </div>
      {shown.length === 0 ? (
        <WorkEmpty icon="people" title={t("people.empty.title")} body={t("people.empty.body")} />
      ) : (
        <ul className={styles.list} data-members="">
          {shown.map((m) => {
            const me = m.userId === myId;
            const suspended = m.status === "suspended";
            // Someone whose role holds more than the user's own is left as they are.
            const canChange = manage && m.kind === "person" && !me && !suspended && roleCovers(cur.membership.role, m.role);
            return (
              <li key={m.userId} className={styles.row} data-member={m.email || m.name} data-kind={m.kind}>
                <WorkAvatar name={m.name} agent={m.kind === "agent"} />
                <div className={styles.rowMain}>
                  <span className={styles.rowTitle}>
                    {m.name}
                    {me && <WorkBadge tone="accent">{t("people.you")}</WorkBadge>}
                    {m.kind === "agent" && <WorkBadge>{t("people.aiTeammate")}</WorkBadge>}
                    {suspended && <WorkBadge tone="warning">{t("people.suspended")}</WorkBadge>}
                  </span>
                  {m.email && <span className={styles.muted}>{m.email}</span>}
                </div>
                <div className={styles.actions}>
                  {m.kind === "agent" ? (
                    <span className={styles.muted}>{t("people.teammate")}</span>
                  ) : canChange ? (
                    <select
                      className={styles.select}
                      aria-label={t("people.roleFor", { name: m.name })}
                      value={m.role}
                      disabled={busy.busy !== null}
                      onChange={(e) => void changeRole(m, e.target.value)}
                      data-role-menu=""
                    >
                      {!roles.includes(m.role as never) && (
                        <option value={m.role} disabled>
                          {roleLabel(m.role)}
                        </option>
                      )}
                      {roles.map((r) => (
                        <option key={r} value={r}>
                          {ROLE_LABELS[r]}
                        </option>
                      ))}
                    </select>
                  ) : (
                    <span className={styles.muted}>{roleLabel(m.role)}</span>
                  )}
                  {canChange && (
                    <WorkButton kind="ghost" size="sm" icon="trash" onClick={() => setOffboarding(m)}>
                      <span className="visually-hidden">{t("people.removeLabel", { name: m.name })}</span>
                    </WorkButton>
                  )}
                </div>
              </li>
            );
          })}
        </ul>
      )}
      {manage && (
        <InviteDialog
          open={inviting}
          groups={data.groups}
          onClose={() => setInviting(false)}
          onInvited={() => {
            reloadInvites();
          }}
        />
      )}
      <Offboard
        member={offboarding}
        onClose={() => setOffboarding(null)}
        onDone={(m) => {
          update((old) => ({ ...old!, members: old!.members.map((x) => (x.userId === m.userId ? { ...x, status: "suspended" } : x)) }));
          void refreshPeople();
        }}
      />
    </WorkSection>
  );
}

function Offboard({ member, onClose, onDone }: { member: MemberRow | null; onClose: () => void; onDone: (m: MemberRow) => void }) {
  const t = useTranslations("app.work.admin.members");
  const { client, toast } = useWork();
  const busy = useBusy();
  const [error, setError] = useState<string | null>(null);
  const remove = () =>
    member &&
    busy.run(
      "remove",
      async () => {
        const answer = (await client.work.removeMember(member.userId)) as Rec | null;
        const count = typeof answer?.delegationsRevoked === "number" ? answer.delegationsRevoked : 0;
        toast(count > 0 ? t("offboard.doneDelegations", { name: member.name, count }) : t("offboard.done", { name: member.name }), "success");
        onDone(member);
        setError(null);
        onClose();
      },
      setError,
    );
  return (
    <WorkDialog
      open={member !== null}
      onClose={() => {
        setError(null);
        onClose();
      }}
      title={t("offboard.title", { name: member?.name ?? "" })}
      sub={t("offboard.description")}
      footer={
        <>
          <WorkButton kind="ghost" onClick={onClose}>
            {t("offboard.cancel")}
          </WorkButton>
          <WorkButton kind="danger" busy={busy.busy === "remove"} onClick={() => void remove()}>
            {t("offboard.confirm")}
          </WorkButton>
        </>
      }
    >
      <ul className={styles.bullets} data-offboard="">
        <li>{t("offboard.suspended")}</li>
        <li>{t("offboard.groups")}</li>
        <li>{t("offboard.delegations")}</li>
        <li>{t("offboard.audit")}</li>
      </ul>
      {error && (
        <p className={styles.formError} role="alert">
          {error}
        </p>
      )}
    </WorkDialog>
  );
}

interface InviteOutcome {
  sent: SentInvite[];
  skipped: { email: string; reason: string }[];
}

function InviteDialog({ open, groups, onClose, onInvited }: { open: boolean; groups: GroupRow[]; onClose: () => void; onInvited: () => void }) {
  const t = useTranslations("app.work.admin.members");
  const { client, cur, toast } = useWork();
  const roles = assignableRoles(cur.membership.role, cur.org.kind, true);
  const [emails, setEmails] = useState("");
  const [role, setRole] = useState<string>(() => (roles.includes("member") ? "member" : (roles[0] ?? "member")));
  const [groupIds, setGroupIds] = useState<string[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [outcome, setOutcome] = useState<InviteOutcome | null>(null);
  const busy = useBusy();
  const ids = useId();

  const close = () => {
    // What was typed stays until it is sent; a finished invite starts afresh.
    if (outcome) {
      setEmails("");
      setGroupIds([]);
      setOutcome(null);
    }
    setError(null);
    onClose();
  };

  const send = () => {
    const checked = checkEmails(emails);
    if (!checked.ok) {
      setError(checked.error === "noEmail" ? t("invite.noEmail") : t("invite.badEmail", { email: checked.email }));
      return;
    }
    setError(null);
    void busy.run(
      "send",
      async () => {
        const answer = ((await client.work.invite({ emails: checked.emails, role, groupIds })) ?? {}) as Rec;
        const sent = recs(answer.invited).map((i) => ({ email: str(i.email), emailed: i.emailed === true, link: str(i.url) || undefined }));
        const skipped = recs(answer.skipped).map((s) => ({ email: str(s.email), reason: str(s.reason) }));
        toast(t("invite.invited", { count: sent.length }), sent.length > 0 ? "success" : "info");
        setOutcome({ sent, skipped });
        onInvited();
      },
      setError,
    );
  };

  const why = (reason: string) => (t.has(`invite.why.${reason}`) ? t(`invite.why.${reason}`) : reason);

  return (
    <WorkDialog
      open={open}
      onClose={close}
      title={outcome ? t("invite.resultTitle") : t("invite.title")}
      sub={outcome ? undefined : t("invite.description", { org: cur.org.name })}
      footer={
        outcome ? (
          <WorkButton kind="primary" onClick={close}>
            {t("invite.done")}
          </WorkButton>
        ) : (
          <>
            <WorkButton kind="ghost" onClick={close}>
              {t("offboard.cancel")}
            </WorkButton>
            <WorkButton kind="primary" busy={busy.busy === "send"} onClick={send}>
              {t("invite.send")}
            </WorkButton>
          </>
        )
      }
    >
      {outcome ? (
        <div className={styles.form} data-invite-outcome="">
          {outcome.skipped.length > 0 && (
            <div>
              <p className={styles.muted}>{t("invite.skipped", { count: outcome.skipped.length })}</p>
              <ul className={styles.bullets}>
                {outcome.skipped.map((s) => (
                  <li key={s.email} data-skipped={s.email}>
                    {t("invite.skippedItem", { email: s.email, reason: why(s.reason) })}
                  </li>
                ))}
              </ul>
            </div>
          )}
          {outcome.sent.length > 0 && <InviteResult sent={outcome.sent} />}
        </div>
      ) : (
        <form
          className={styles.form}
          data-invite-form=""
          onSubmit={(e) => {
            e.preventDefault();
            send();
          }}
        >
          <WorkField label={t("invite.emails")} help={t("invite.emailsHelp")} error={error} htmlFor={`${ids}-emails`}>
            <TextArea id={`${ids}-emails`} value={emails} onChange={(e) => setEmails(e.target.value)} rows={3} />
          </WorkField>
          <WorkField label={t("invite.role")} help={role === "viewer" ? t("invite.viewerOption") : undefined} htmlFor={`${ids}-role`}>
            <select id={`${ids}-role`} className={styles.select} value={role} onChange={(e) => setRole(e.target.value)}>
              {roles.map((r) => (
                <option key={r} value={r}>
                  {r === "viewer" ? t("invite.asViewer") : ROLE_LABELS[r]}
                </option>
              ))}
            </select>
          </WorkField>
          {groups.length > 0 && (
            <fieldset className={styles.checks}>
              <legend className={styles.muted}>{t("invite.groups")}</legend>
              {groups.map((g) => (
                <label key={g.id} className={styles.check}>
                  <input type="checkbox" checked={groupIds.includes(g.id)} onChange={(e) => setGroupIds((old) => (e.target.checked ? [...old, g.id] : old.filter((x) => x !== g.id)))} />
                  {g.name}
                </label>
              ))}
            </fieldset>
          )}
        </form>
      )}
    </WorkDialog>
  );
}

function Pending({ data, update, reload }: { data: Loaded; update: Update; reload: () => void }) {
  const t = useTranslations("app.work.admin.members");
  const { client, toast } = useWork();
  const busy = useBusy();
  const onError = (message: string) => void toast(message, "error");

  const resend = (inv: InviteRow) =>
    busy.run(
      `resend:${inv.id}`,
      async () => {
        const answer = ((await client.work.resendInvite(inv.id)) ?? {}) as Rec;
        if (answer.emailed === true) toast(t("pending.resent", { email: inv.email }), "success");
        else {
          const url = str(answer.url);
          // Not e-mailed: the link goes to the clipboard to be passed on by hand.
          const copied = url ? await copyText(url) : false;
          if (!copied) toast(t("pending.renewedCopy", { email: inv.email }), "info");
          else if (url !== inv.url) toast(t("pending.newLinkCopied", { email: inv.email }), "success");
          else toast(t("pending.linkCopiedSend", { email: inv.email }), "success");
        }
        reload();
      },
      onError,
    );
  const revoke = (inv: InviteRow) =>
    busy.run(
      `revoke:${inv.id}`,
      async () => {
        await client.work.revokeInvite(inv.id);
        update((old) => ({ ...old!, invites: old!.invites.filter((x) => x.id !== inv.id) }));
        toast(t("pending.revoked", { email: inv.email }), "success");
      },
      onError,
    );

  return (
    <WorkSection title={t("pending.title")} sub={t("pending.sub")}>
      {data.invites.length === 0 ? (
        <p className={styles.muted}>{t("pending.empty")}</p>
      ) : (
        <ul className={styles.list} data-pending="">
          {data.invites.map((inv) => (
            <li key={inv.id} className={styles.row} data-pending-invite={inv.email}>
              <div className={styles.rowMain}>
                <span className={styles.rowTitle}>
                  {inv.email}
                  {inv.expired && <WorkBadge tone="warning">{t("pending.expired")}</WorkBadge>}
                </span>
                <span className={styles.muted}>
                  {inv.expired ? t("pending.expiredBy", { role: roleLabel(inv.role), name: inv.invitedByName }) : t("pending.expiresBy", { role: roleLabel(inv.role), name: inv.invitedByName, when: workUntil(inv.expiresAt) })}
                </span>
              </div>
              <div className={styles.actions}>
                {inv.url ? (
                  <CopyButton text={inv.url} label={t("pending.copyLink")} copiedLabel={t("pending.linkCopied")} />
                ) : (
                  <span className={styles.muted}>{t("pending.noLink")}</span>
                )}
                <WorkButton size="sm" busy={busy.busy === `resend:${inv.id}`} onClick={() => void resend(inv)}>
                  {t("pending.resend")}
                </WorkButton>
                <WorkButton size="sm" kind="ghost" busy={busy.busy === `revoke:${inv.id}`} onClick={() => void revoke(inv)}>
                  {t("pending.revoke")}
                </WorkButton>
              </div>
            </li>
          ))}
        </ul>
      )}
    </WorkSection>
  );
}
