// The audit log: filters (who, what, from and to days) that reload the first page, "Load more"
// by cursor, each line with its actor and an evidence mark; a line opens a drawer with its
// details and evidence. Below, the exports to outside log stores.

import { useEffect, useId, useMemo, useState } from "react";
import { isPlainObject } from "../../core/guards";
import { useTranslations } from "../../core/i18n/provider";
import { SecretInput, TextInput } from "../../kit/controls";
import { confirmDialog } from "../../kit/confirm";
import { AppIcon } from "../../kit/icons/app";
import { useAsync, useBusy } from "../async";
import { useWork } from "../context";
import { workDateTime, workRelativeTime } from "../format";
import { auditLine, actionText, humanise, actionKey } from "../helpers";
import { WorkAvatar, WorkBadge, WorkButton, WorkDialog, WorkDrawer, WorkEmpty, WorkError, WorkField, WorkLoader, WorkSection, WorkSkeleton } from "../kit";
import { AUDIT_ACTION_GROUPS, EXPORT_FIELDS, EXPORT_KIND_LIST, auditQuery, exportPayload, exportState, type ExportErrors, type ExportKind } from "./governance";
import styles from "./admin.module.css";

type Rec = Record<string, unknown>;
const str = (v: unknown): string => (typeof v === "string" ? v : "");

interface Page {
  events: Rec[];
  nextCursor: string | null;
}
const pageOf = (v: unknown): Page => {
  const rec = isPlainObject(v) ? v : {};
  return { events: Array.isArray(rec.events) ? rec.events.filter(isPlainObject) : [], nextCursor: str(rec.nextCursor) || null };
};

export default function Audit() {
  const { can } = useWork();
  return (
    <>
      <AuditLog />
      <Exports manage={can("policy.manage")} />
    </>
  );
}

function AuditLog() {
  const t = useTranslations("app.work.admin.audit");
  const { client, people, who: whoName } = useWork();
  const [filters, setFilters] = useState({ userId: "", action: "", from: "", to: "" });
  const load = useAsync(() => client.work.audit(auditQuery(filters)).then(pageOf), [client, filters]);
  const busy = useBusy();
  const [moreError, setMoreError] = useState<string | null>(null);
  const [open, setOpen] = useState<Rec | null>(null);
  const ids = { who: useId(), what: useId(), from: useId(), to: useId() };
  const names = useMemo(() => ({ name: (id: string) => people.get(id)?.name ?? null }), [people]);
  const set = (k: keyof typeof filters) => (v: string) => setFilters((f) => ({ ...f, [k]: v }));
  const sortedPeople = useMemo(() => [...people].sort((a, b) => a[1].name.localeCompare(b[1].name)), [people]);

  const loadMore = (cursor: string) =>
    void busy.run(
      "more",
      async () => {
        setMoreError(null);
        const next = pageOf(await client.work.audit({ ...auditQuery(filters), cursor }));
        load.setData((old) => ({ events: [...(old?.events ?? []), ...next.events], nextCursor: next.nextCursor }));
      },
      setMoreError,
    );

  return (
    <WorkSection title={t("events")}>
      <form className={styles.filters} aria-label={t("filterLabel")} data-audit-filters="" onSubmit={(e) => e.preventDefault()}>
        <WorkField label={t("who")} htmlFor={ids.who}>
          <select id={ids.who} className={styles.select} value={filters.userId} onChange={(e) => set("userId")(e.target.value)} data-filter="who">
            <option value="">{t("anyone")}</option>
            {sortedPeople.map(([id, p]) => (
              <option key={id} value={id}>
                {p.kind === "agent" ? t("aiSuffix", { name: p.name }) : p.name}
              </option>
            ))}
          </select>
        </WorkField>
        <WorkField label={t("what")} htmlFor={ids.what}>
          <select id={ids.what} className={styles.select} value={filters.action} onChange={(e) => set("action")(e.target.value)} data-filter="what">
            {AUDIT_ACTION_GROUPS.map((g) => (
              <option key={g.key} value={g.action ?? ""}>
                {t(`actions.${g.key}`)}
              </option>
            ))}
          </select>
        </WorkField>
        <WorkField label={t("from")} htmlFor={ids.from}>
          <TextInput id={ids.from} type="date" value={filters.from} onChange={(e) => set("from")(e.target.value)} data-filter="from" />
        </WorkField>
        <WorkField label={t("to")} htmlFor={ids.to}>
          <TextInput id={ids.to} type="date" value={filters.to} onChange={(e) => set("to")(e.target.value)} data-filter="to" />
        </WorkField>
      </form>
      {load.error ? (
        <WorkError text={t("loadError", { error: load.error })} onRetry={load.reload} />
      ) : load.loading && !load.data ? (
        <WorkSkeleton rows={5} />
      ) : load.data && load.data.events.length === 0 ? (
        <WorkEmpty icon="shield" title={t("empty.title")} body={t("empty.body")} />
      ) : (
        load.data && (
          <>
            <ul className={styles.list} data-audit-list="" aria-busy={load.loading || undefined}>
              {load.data.events.map((e) => {
                const actorId = str(e.userId) || str(isPlainObject(e.actor) ? e.actor.id : "");
                const agent = isPlainObject(e.actor) ? e.actor.kind === "agent" : people.get(actorId)?.kind === "agent";
                const system = !str(e.userId);
                const actor = system ? "Quarn AI" : (people.get(actorId)?.name ?? whoName(actorId));
                return (
                  <li key={str(e.id)} className={styles.row} data-audit-event={str(e.action)}>
                    <button type="button" className={styles.rowButton} onClick={() => setOpen(e)}>
                      <WorkAvatar name={actor} agent={agent || system} size="sm" />
                      <span className={styles.rowMain}>
                        <span>{auditLine(e, names)}</span>
                        <span className={styles.muted}>{workRelativeTime(e.at)}</span>
                      </span>
                      {str(e.evidenceRef) && (
                        <span className={styles.evidenceMark} title={t("hasScreenshot")} data-evidence-mark="">
                          <AppIcon name="image" size={16} />
                          <span className="visually-hidden">{t("hasScreenshot")}</span>
                        </span>
                      )}
                    </button>
                  </li>
                );
              })}
            </ul>
            {moreError && <WorkError text={t("loadError", { error: moreError })} />}
            {load.data.nextCursor && (
              <div className={styles.actions}>
                <WorkButton busy={busy.busy === "more"} onClick={() => loadMore(load.data!.nextCursor!)}>
                  {t("loadMore")}
                </WorkButton>
              </div>
            )}
          </>
        )
      )}
      <EventDrawer event={open} onClose={() => setOpen(null)} />
    </WorkSection>
  );
}

function EventDrawer({ event, onClose }: { event: Rec | null; onClose: () => void }) {
  const t = useTranslations("app.work.admin.audit.drawer");
  const { people, who } = useWork();
  const e = event ?? {};
  const meta = isPlainObject(e.meta) ? e.meta : {};
  const actorId = str(e.userId);
  const agent = people.get(actorId)?.kind === "agent" || (isPlainObject(e.actor) && e.actor.kind === "agent");
  const action = str(e.action);
  const onBehalfOf = str(e.onBehalfOf) || str(meta.onBehalfOf);
  const risk = typeof meta.risk === "number" ? String(meta.risk) : "";
  const target = str(e.target) || str(meta.url) || str(meta.resource);
  const details = Object.keys(meta).length ? JSON.stringify(meta, null, 2) : "";
  return (
    <WorkDrawer open={event !== null} onClose={onClose} title={t("title")} sub={event ? workDateTime(e.at) : undefined}>
      {event && (
        <div className={styles.form} data-audit-drawer={str(e.id)}>
          <dl className={styles.record}>
            <dt className={styles.muted}>{t("actor")}</dt>
            <dd className={styles.ddValue}>
              {actorId ? who(actorId, people.get(actorId)?.name) : "Quarn AI"}
              {agent && <WorkBadge tone="accent">{t("aiTeammate")}</WorkBadge>}
            </dd>
            {onBehalfOf && (
              <>
                <dt className={styles.muted}>{t("onBehalfOf")}</dt>
                <dd className={styles.ddValue}>{onBehalfOf}</dd>
              </>
            )}
            <dt className={styles.muted}>{t("action")}</dt>
            <dd className={styles.ddValue}>{actionText(action) || humanise(actionKey(action))}</dd>
            {target && (
              <>
                <dt className={styles.muted}>{t("target")}</dt>
                <dd className={`${styles.ddValue} ${styles.code}`}>{target}</dd>
              </>
            )}
            {risk && (
              <>
                <dt className={styles.muted}>{t("risk")}</dt>
                <dd className={styles.ddValue}>{risk}</dd>
              </>
            )}
            <dt className={styles.muted}>{t("eventId")}</dt>
            <dd className={`${styles.ddValue} ${styles.code}`}>{str(e.id)}</dd>
          </dl>
          {str(e.evidenceRef) && <Evidence evidenceRef={str(e.evidenceRef)} />}
          {details && (
            <div className={styles.stack}>
              <span className={styles.fieldTitle}>{t("details")}</span>
              <pre className={styles.pre}>{details}</pre>
            </div>
          )}
        </div>
      )}
    </WorkDrawer>
  );
}

/** The evidence: a picture from an object URL released when the drawer closes, or a text. */
function Evidence({ evidenceRef }: { evidenceRef: string }) {
  const t = useTranslations("app.work.admin.audit");
  const { client } = useWork();
  const [shown, setShown] = useState<{ text?: string; url?: string; failed?: boolean } | null>(null);
  useEffect(() => {
    let live = true;
    let url: string | null = null;
    client.work.auditEvidence(evidenceRef).then(
      async (blob) => {
        if (!live) return;
        if (blob.type.startsWith("image/")) {
          url = URL.createObjectURL(blob);
          setShown({ url });
        } else {
          const text = await blob.text();
          if (live) setShown({ text: [...text].slice(0, 4_000).join("") });
        }
      },
      () => live && setShown({ failed: true }),
    );
    return () => {
      live = false;
      if (url) URL.revokeObjectURL(url);
    };
  }, [client, evidenceRef]);
  return (
    <div className={styles.stack} data-evidence="">
      <span className={styles.fieldTitle}>{t("drawer.evidence")}</span>
      {!shown ? (
        <span className={styles.muted}>{t("drawer.loadingScreenshot")}</span>
      ) : shown.failed ? (
        <span className={styles.formError}>{t("evidenceError")}</span>
      ) : shown.url ? (
        <figure className={styles.figure}>
          <img src={shown.url} alt={t("drawer.screenshotAlt")} className={styles.evidenceImage} />
          <figcaption className={styles.muted}>{t("drawer.screenshot")}</figcaption>
        </figure>
      ) : (
        <pre className={styles.pre}>{shown.text}</pre>
      )}
    </div>
  );
}

// ---- exports ----------------------------------------------------------------------------------

function Exports({ manage }: { manage: boolean }) {
  const t = useTranslations("app.work.admin.audit.exports");
  const { client, toast } = useWork();
  const load = useAsync(() => client.work.auditExports().then((v) => (Array.isArray(v) ? v.filter(isPlainObject) : [])), [client]);
  const [adding, setAdding] = useState(false);
  const remove = async (e: Rec) => {
    const label = t(`labels.${exportKindOf(e.kind)}`);
    const ok = await confirmDialog({ title: t("stopTitle", { name: label }), confirmLabel: t("stop"), danger: true });
    if (!ok) return;
    try {
      await client.work.removeAuditExport(str(e.id));
      load.setData((old) => (old ?? []).filter((x) => x.id !== e.id));
      toast(t("stopped", { name: label }), "success");
    } catch (err) {
      toast(err instanceof Error ? err.message : String(err), "error");
    }
  };
  return (
    <WorkSection
      title={t("title")}
      sub={t("sub")}
      actions={
        manage ? (
          <WorkButton icon="plus" onClick={() => setAdding(true)}>
            {t("add")}
          </WorkButton>
        ) : undefined
      }
    >
      <WorkLoader load={load}>
        {(list) =>
          list.length === 0 ? (
            <WorkEmpty icon="upload" title={t("empty.title")} body={t("empty.body")} />
          ) : (
            <ul className={styles.list} data-exports="">
              {list.map((e) => {
                const state = exportState(e.status, e.lastRunAt);
                const kind = exportKindOf(e.kind);
                const config = isPlainObject(e.config) ? e.config : {};
                const where = str(config.url) || str(config.bucket) || str(config.site) || str(config.endpoint);
                return (
                  <li key={str(e.id)} className={styles.row} data-export={kind} data-state={state}>
                    <div className={styles.rowMain}>
                      <span className={styles.rowTitle}>
                        {t(`labels.${kind}`)}
                        <WorkBadge tone={state === "sent" ? "success" : state === "failing" ? "danger" : "neutral"}>
                          {state === "sent" ? t("sent", { when: workRelativeTime(e.lastRunAt) }) : t(state)}
                        </WorkBadge>
                      </span>
                      {where && <span className={`${styles.muted} ${styles.code}`}>{where}</span>}
                    </div>
                    {manage && (
                      <div className={styles.actions}>
                        <WorkButton size="sm" kind="ghost" onClick={() => void remove(e)}>
                          {t("stop")}
                        </WorkButton>
                      </div>
                    )}
                  </li>
                );
              })}
            </ul>
          )
        }
      </WorkLoader>
      {adding && (
        <AddExport
          onClose={() => setAdding(false)}
          onAdded={(e) => {
            load.setData((old) => [...(old ?? []), e]);
            setAdding(false);
          }}
        />
      )}
    </WorkSection>
  );
}

const exportKindOf = (v: unknown): ExportKind => ((EXPORT_KIND_LIST as readonly unknown[]).includes(v) ? (v as ExportKind) : "webhook");

function AddExport({ onClose, onAdded }: { onClose: () => void; onAdded: (e: Rec) => void }) {
  const t = useTranslations("app.work.admin.audit.exports");
  const { client, toast } = useWork();
  const [kind, setKind] = useState<ExportKind>("splunk");
  // Each kind keeps what was typed for it while the dialog is open; secrets go no further.
  const [values, setValues] = useState<Record<string, string>>({});
  const [errors, setErrors] = useState<ExportErrors>({});
  const [failed, setFailed] = useState<string | null>(null);
  const busy = useBusy();
  const base = useId();
  const key = (name: string) => `${kind}.${name}`;
  const submit = () => {
    const typed = Object.fromEntries(EXPORT_FIELDS[kind].map((f) => [f.name, values[key(f.name)] ?? ""]));
    const checked = exportPayload(kind, typed);
    if ("errors" in checked) {
      setErrors(checked.errors);
      return;
    }
    setErrors({});
    setFailed(null);
    void busy.run(
      "add",
      async () => {
        const answer = await client.work.addAuditExport(checked.payload);
        toast(t("added", { name: t(`labels.${kind}`) }), "success");
        onAdded(isPlainObject(answer) ? answer : { id: kind, kind, status: "active" });
      },
      setFailed,
    );
  };
  return (
    <WorkDialog
      open
      onClose={onClose}
      title={t("add")}
      sub={t("sub")}
      footer={
        <>
          <WorkButton kind="ghost" onClick={onClose}>
            {t("cancel")}
          </WorkButton>
          <WorkButton kind="primary" type="submit" form={`${base}-form`} busy={busy.busy === "add"}>
            {busy.busy === "add" ? t("sending") : t("add")}
          </WorkButton>
        </>
      }
    >
      <form
        id={`${base}-form`}
        className={styles.form}
        data-export-form={kind}
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <WorkField label={t("where")} htmlFor={`${base}-kind`}>
          <select
            id={`${base}-kind`}
            className={styles.select}
            value={kind}
            onChange={(e) => {
              setKind(exportKindOf(e.target.value));
              setErrors({});
            }}
          >
            {EXPORT_KIND_LIST.map((k) => (
              <option key={k} value={k}>
                {t(`kinds.${k}`)}
              </option>
            ))}
          </select>
        </WorkField>
        {EXPORT_FIELDS[kind].map((f) => {
          const fid = `${base}-${f.name}`;
          const error = errors[f.name];
          const common = {
            id: fid,
            value: values[key(f.name)] ?? "",
            placeholder: f.placeholder,
            "aria-invalid": error ? true : undefined,
            onChange: (e: React.ChangeEvent<HTMLInputElement>) => setValues((v) => ({ ...v, [key(f.name)]: e.target.value })),
          };
          return (
            <WorkField key={fid} label={t(`fields.${kind}.${f.name}`)} htmlFor={fid} error={error === "required" ? t("required") : error === "tooShort" ? t("tooShort", { count: f.min ?? 0 }) : null}>
              {f.secret ? <SecretInput {...common} autoComplete="new-password" /> : <TextInput {...common} autoComplete="off" spellCheck={false} />}
            </WorkField>
          );
        })}
        {failed && (
          <p className={styles.formError} role="alert">
            {failed}
          </p>
        )}
      </form>
    </WorkDialog>
  );
}
