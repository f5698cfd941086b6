// One knowledge space ("/app/work/spaces/:id"): its sources with their sync state (read again
// every 1.5 seconds while one syncs), uploads by drop or picker, the settings its owners and
// editors may change (fixed for a restricted space), and its members with their roles. The query
// "add" opens the add dialog at that provider.

import { useId, useState } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { useParams, useRouter, useSearchParams } from "../../core/router/router";
import { Toggle } from "../../kit/controls";
import { AppIcon, type AppIconName } from "../../kit/icons/app";
import { Notice } from "../../kit/states";
import { useAsync, useBusy, usePoll } from "../async";
import { useWork } from "../context";
import { WorkBadge, WorkButton, WorkEmpty, WorkLoader, WorkPage, WorkPageHeader, WorkSection } from "../kit";
import { CLASSIFICATIONS, SOURCE_PROVIDERS, providerGlyph } from "../labels";
import { workRelativeTime } from "../format";
import { CLASSIFICATION_KEYS, canEdit, classificationTone, readMembers, readSpace, type Classification, type Source, type Space, type SpaceMember, type SpaceRole } from "./data";
import { AddSourceDialog, isAddChoice, type AddChoice } from "./AddSource";
import { DropArea, UploadDialog, useUploadQueue } from "./Uploads";
import { NotionHook } from "./NotionHook";
import styles from "./spaces.module.css";

const missing = (): never => {
  throw new Error("No such space");
};

export default function SpaceDetail() {
  const { client } = useWork();
  const id = String(useParams().id ?? "");
  const load = useAsync(() => client.work.space(id).then((s) => readSpace(s) ?? missing()), [client, id]);
  const syncing = load.data?.sources.some((s) => s.status === "syncing") ?? false;
  // While a source syncs, the space is read again quietly until none does.
  usePoll(
    async () => {
      const next = readSpace(await client.work.space(id));
      if (next) load.setData(next);
      return !next || !next.sources.some((s) => s.status === "syncing");
    },
    { everyMs: 1_500, active: syncing },
  );
  return (
    <WorkPage wide>
      <div data-page="work-space" className={styles.detail}>
        <WorkLoader load={load}>{(space) => <SpaceView space={space} reload={load.reload} setSpace={(s) => load.setData(s)} />}</WorkLoader>
      </div>
    </WorkPage>
  );
}

function SpaceView({ space, reload, setSpace }: { space: Space; reload: () => void; setSpace: (s: Space) => void }) {
  const t = useTranslations("app.work.spaces");
  const { can } = useWork();
  const query = useSearchParams();
  const router = useRouter();
  const editable = canEdit(space);
  const asked = query.get("add");
  const [adding, setAdding] = useState<AddChoice | null>(editable && isAddChoice(asked) ? asked : null);
  const [addOpen, setAddOpen] = useState(editable && isAddChoice(asked) && asked !== "upload");
  // Each opening starts the dialog afresh at its provider list (or the asked provider).
  const [addRound, setAddRound] = useState(0);
  const uploads = useUploadQueue();
  const [uploadOpen, setUploadOpen] = useState(editable && asked === "upload");
  const closeAdd = () => {
    setAddOpen(false);
    setAdding(null);
    if (asked) router.replace(`/app/work/spaces/${encodeURIComponent(space.id)}`);
  };
  return (
    <>
      <WorkPageHeader
        title={space.name}
        lede={space.description || undefined}
        back={{ href: "/app/work/spaces", label: t("detail.back") }}
        actions={
          <span className={styles.badges}>
            {space.classification && <WorkBadge tone={classificationTone(space.classification)}>{CLASSIFICATIONS[space.classification]}</WorkBadge>}
            {space.role ? <WorkBadge tone="accent">{t(`role.${space.role}`)}</WorkBadge> : <WorkBadge>{t("notMember")}</WorkBadge>}
          </span>
        }
      />
      {!space.role && can("org.manage") && <Notice tone="info">{t("detail.adminNotMember")}</Notice>}
      <div className={styles.columns}>
        <div className={styles.column}>
          <WorkSection
            title={t("detail.sources")}
            sub={t("detail.sourcesSub")}
            actions={
              editable ? (
                <span className={styles.actions}>
                  <WorkButton size="sm" icon="upload" onClick={() => setUploadOpen(true)}>
                    {t("detail.uploadFiles")}
                  </WorkButton>
                  <WorkButton size="sm" kind="primary" icon="plus" onClick={() => {
                      setAdding(null);
                      setAddRound((n) => n + 1);
                      setAddOpen(true);
                    }}>
                    {t("detail.addSource")}
                  </WorkButton>
                </span>
              ) : undefined
            }
          >
            {space.sources.length === 0 ? (
              <WorkEmpty icon="database" title={t("detail.noSources")} body={t("detail.noSourcesBody")} />
            ) : (
              <ul className={styles.list}>
                {space.sources.map((s) => (
                  <SourceRow key={s.id} source={s} editable={editable} onChanged={reload} />
                ))}
              </ul>
            )}
            {editable && (
              <DropArea
                label={t("detail.dropHere")}
                onFiles={(files) => {
                  uploads.add(files);
                  setUploadOpen(true);
                }}
              />
            )}
          </WorkSection>
        </div>
        <div className={styles.column}>
          <Settings space={space} editable={editable} setSpace={setSpace} />
          <Members space={space} editable={editable} setSpace={setSpace} />
        </div>
      </div>
      {editable && (
        <>
          <AddSourceDialog key={addRound} open={addOpen} onClose={closeAdd} spaceId={space.id} initial={adding} onUpload={() => setUploadOpen(true)} onAdded={reload} />
          <UploadDialog open={uploadOpen} onClose={() => setUploadOpen(false)} spaceId={space.id} uploads={uploads} onUploaded={reload} />
        </>
      )}
    </>
  );
}

function SourceRow({ source, editable, onChanged }: { source: Source; editable: boolean; onChanged: () => void }) {
  const t = useTranslations("app.work.spaces");
  const { client, toast } = useWork();
  const { busy, run } = useBusy();
  const onError = (m: string) => void toast(m, "error");
  const syncing = source.status === "syncing";
  const sync = () =>
    run("sync", async () => {
      await client.work.syncSource(source.id);
      onChanged();
    }, onError);
  const remove = () =>
    run("remove", async () => {
      await client.work.removeSource(source.id);
      toast(t("detail.removed", { name: source.label }), "success");
      onChanged();
    }, onError);
  return (
    <li className={styles.item} data-source={source.provider} data-status={source.status}>
      <span className={styles.glyph}>
        <AppIcon name={providerGlyph(source.provider) as AppIconName} size={18} />
      </span>
      <span className={styles.rowMain}>
        <span className={styles.rowTitle}>{source.label || (Object.hasOwn(SOURCE_PROVIDERS, source.provider) ? SOURCE_PROVIDERS[source.provider as keyof typeof SOURCE_PROVIDERS] : source.provider)}</span>
        <span className={styles.muted}>
          {syncing
            ? t("source.syncing")
            : source.status === "paused"
              ? t("source.paused")
              : source.status === "error"
                ? source.error || t("source.failed")
                : source.lastSyncAt
                  ? t("source.rowSynced", { count: source.documents, when: workRelativeTime(source.lastSyncAt) })
                  : t("source.row", { count: source.documents })}
        </span>
      </span>
      {source.status === "error" && <WorkBadge tone="danger">{t("source.error")}</WorkBadge>}
      {editable && (
        <span className={styles.actions}>
          {source.provider === "notion" && <NotionHook sourceId={source.id} editable={editable} />}
          {source.provider !== "upload" && (
            <WorkButton size="sm" icon="refresh" busy={busy === "sync"} disabled={syncing || busy !== null} onClick={() => void sync()}>
              {source.status === "error" ? t("source.tryAgain") : t("source.syncNow")}
            </WorkButton>
          )}
          <WorkButton size="sm" kind="ghost" icon="trash" busy={busy === "remove"} disabled={busy !== null} onClick={() => void remove()}>
            {t("source.remove")}
          </WorkButton>
        </span>
      )}
    </li>
  );
}

function Settings({ space, editable, setSpace }: { space: Space; editable: boolean; setSpace: (s: Space) => void }) {
  const t = useTranslations("app.work.spaces.detail");
  const { client, toast } = useWork();
  const ids = useId();
  const { busy, run } = useBusy();
  const fixed = space.kind === "restricted" || !editable;
  const save = (patch: { classification?: Classification; discoverable?: boolean }) =>
    run("save", async () => {
      const next = readSpace(await client.work.updateSpace(space.id, patch));
      if (next) setSpace({ ...space, classification: next.classification, discoverable: next.discoverable });
      if (patch.classification) toast(t("classificationUpdated", { level: CLASSIFICATIONS[patch.classification] }), "success");
    }, (m) => void toast(m, "error"));
  return (
    <WorkSection title={t("settings")}>
      <div className={styles.form} data-space-settings="">
        <div className={styles.field}>
          <label htmlFor={`${ids}-class`} className={styles.rowTitle}>
            {t("classification")}
          </label>
          <select
            id={`${ids}-class`}
            className={styles.select}
            value={space.classification ?? ""}
            disabled={fixed || busy !== null}
            onChange={(e) => void save({ classification: e.target.value as Classification })}
          >
            {CLASSIFICATION_KEYS.map((c) => (
              <option key={c} value={c}>
                {CLASSIFICATIONS[c]}
              </option>
            ))}
          </select>
        </div>
        <div className={styles.toggleRow}>
          <span className={styles.rowMain}>
            <span className={styles.rowTitle}>{t("hintsLabel")}</span>
            <span className={styles.muted}>{space.kind === "restricted" ? t("hintsRestricted") : t("hintsHelp")}</span>
          </span>
          <Toggle checked={space.discoverable} disabled={fixed || busy !== null} onChange={(v) => void save({ discoverable: v })} label={t("hintsLabel")} />
        </div>
      </div>
    </WorkSection>
  );
}

const ROLES: readonly SpaceRole[] = ["owner", "editor", "reader"];
const sameMember = (a: Pick<SpaceMember, "principalType" | "principalId">, b: Pick<SpaceMember, "principalType" | "principalId">) => a.principalType === b.principalType && a.principalId === b.principalId;

/** An edit of the member list, applied to the list as it stands just before saving. */
type MemberEdit = { kind: "add"; member: SpaceMember } | { kind: "role"; member: SpaceMember; role: SpaceRole } | { kind: "remove"; member: SpaceMember };
export function applyMemberEdit(list: readonly SpaceMember[], edit: MemberEdit): SpaceMember[] {
  if (edit.kind === "add") return list.some((m) => sameMember(m, edit.member)) ? list.map((m) => (sameMember(m, edit.member) ? edit.member : m)) : [...list, edit.member];
  if (edit.kind === "role") return list.map((m) => (sameMember(m, edit.member) ? { ...m, role: edit.role } : m));
  return list.filter((m) => !sameMember(m, edit.member));
}

function Members({ space, editable, setSpace }: { space: Space; editable: boolean; setSpace: (s: Space) => void }) {
  const t = useTranslations("app.work.spaces.members");
  const { client, toast, who, people, groups } = useWork();
  const ids = useId();
  const { busy, run } = useBusy();
  const [choice, setChoice] = useState("");
  const [role, setRole] = useState<SpaceRole>("reader");
  const save = (edit: MemberEdit) =>
    run("members", async () => {
      // The whole list is saved: the edit goes onto the list read just now, so another editor's
      // change since this page loaded is kept.
      const fresh = readMembers(await client.work.spaceMembers(space.id));
      const saved = readMembers(await client.work.setSpaceMembers(space.id, applyMemberEdit(fresh, edit)));
      setSpace({ ...space, members: saved });
      toast(t("updated"), "success");
    }, (m) => void toast(m, "error"));
  const nameOf = (m: SpaceMember) => (m.principalType === "group" ? groups.get(m.principalId) || t("aGroup") : who(m.principalId, t("aPerson")));
  const candidates = [
    ...[...people].filter(([pid, p]) => p.kind === "user" && !space.members.some((m) => sameMember(m, { principalType: "person", principalId: pid }))).map(([pid, p]) => ({ value: `person:${pid}`, label: p.name })),
    ...[...groups].filter(([gid]) => !space.members.some((m) => sameMember(m, { principalType: "group", principalId: gid }))).map(([gid, name]) => ({ value: `group:${gid}`, label: t("groupOption", { name }) })),
  ];
  return (
    <WorkSection title={t("title")} sub={t("entries", { count: space.members.length })}>
      <ul className={styles.list} data-members="">
        {space.members.map((m) => (
          <li key={`${m.principalType}:${m.principalId}`} className={styles.item} data-member={nameOf(m)}>
            <AppIcon name={m.principalType === "group" ? "people" : "user"} size={16} />
            <span className={styles.rowMain}>{nameOf(m)}</span>
            {editable && m.principalId !== space.ownerId ? (
              <span className={styles.actions}>
                <select
                  className={styles.select}
                  aria-label={t("roleFor", { name: nameOf(m) })}
                  value={m.role}
                  disabled={busy !== null}
                  onChange={(e) => void save({ kind: "role", member: m, role: e.target.value as SpaceRole })}
                >
                  {ROLES.map((r) => (
                    <option key={r} value={r}>
                      {t(`role.${r}`)}
                    </option>
                  ))}
                </select>
                <WorkButton size="sm" kind="ghost" icon="x" disabled={busy !== null} onClick={() => void save({ kind: "remove", member: m })}>
                  <span className="visually-hidden">{t("remove", { name: nameOf(m) })}</span>
                </WorkButton>
              </span>
            ) : (
              <WorkBadge>{t(`role.${m.role}`)}</WorkBadge>
            )}
          </li>
        ))}
      </ul>
      {editable && candidates.length > 0 && (
        <form
          className={styles.actions}
          data-add-member=""
          onSubmit={(e) => {
            e.preventDefault();
            const [type, pid] = [choice.slice(0, choice.indexOf(":")), choice.slice(choice.indexOf(":") + 1)];
            if (!pid || (type !== "person" && type !== "group")) return;
            void save({ kind: "add", member: { principalType: type, principalId: pid, role } }).then(() => setChoice(""));
          }}
        >
          <label htmlFor={`${ids}-who`} className="visually-hidden">
            {t("personOrGroup")}
          </label>
          <select id={`${ids}-who`} className={styles.select} value={choice} onChange={(e) => setChoice(e.target.value)}>
            <option value="">{t("choose")}</option>
            {candidates.map((c) => (
              <option key={c.value} value={c.value}>
                {c.label}
              </option>
            ))}
          </select>
          <label htmlFor={`${ids}-role`} className="visually-hidden">
            {t("roleLabel")}
          </label>
          <select id={`${ids}-role`} className={styles.select} value={role} onChange={(e) => setRole(e.target.value as SpaceRole)}>
            {ROLES.filter((r) => r !== "owner").map((r) => (
              <option key={r} value={r}>
                {t(`role.${r}`)}
              </option>
            ))}
          </select>
          <WorkButton type="submit" icon="plus" busy={busy === "members"} disabled={!choice || busy !== null}>
            {t("addPeople")}
          </WorkButton>
        </form>
      )}
    </WorkSection>
  );
}

