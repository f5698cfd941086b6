// The kill switch: stop or resume each teammate, pause each workflow, disconnect each connector
// the organisation connected for everyone ("org:" connections, one row each), or stop everything
// once the organisation's exact name is typed. Each toast says how long the stop took.

import { useId, useState } from "react";
import { isPlainObject } from "../../core/guards";
import { useTranslations } from "../../core/i18n/provider";
import { TextInput } from "../../kit/controls";
import { useAsync, useBusy } from "../async";
import { useWork } from "../context";
import { WorkAvatar, WorkBadge, WorkButton, WorkDialog, WorkEmpty, WorkField, WorkLoader, WorkSection } from "../kit";
import styles from "./admin.module.css";

type Rec = Record<string, unknown>;
const str = (v: unknown): string => (typeof v === "string" ? v : "");
const list = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isPlainObject) : []);
export const STOP_REASON = "Stopped from Admin › Kill switch";

interface Connector {
  ref: string;
  provider: string;
  label: string;
  paused: boolean;
}
interface Loaded {
  agents: Rec[];
  workflows: Rec[];
  connectors: Connector[];
}

/** One row per "org:" connection, from the sources of every shared space. */
export function orgConnectors(sources: readonly Rec[]): Connector[] {
  const byRef = new Map<string, Connector>();
  for (const s of sources) {
    const ref = str(s.connectionRef);
    if (!ref.startsWith("org:")) continue;
    const seen = byRef.get(ref);
    const paused = s.status === "paused";
    if (seen) seen.paused &&= paused;
    else byRef.set(ref, { ref, provider: str(s.provider), label: ref.slice(4), paused });
  }
  return [...byRef.values()];
}

export default function Kill() {
  const { client } = useWork();
  const load = useAsync<Loaded>(async () => {
    const [agents, workflows, spaces] = await Promise.all([client.work.agents(), client.work.workflows(), client.work.spaces()]);
    const shared = list(spaces).filter((s) => s.kind !== "personal" && str(s.id));
    const sources = (await Promise.all(shared.map((s) => client.work.sources(str(s.id)).then(list, () => [] as Rec[])))).flat();
    return { agents: list(agents).filter((a) => a.stage !== "retired"), workflows: list(workflows), connectors: orgConnectors(sources) };
  }, [client]);
  return <WorkLoader load={load}>{(data) => <Switches data={data} reload={load.reload} />}</WorkLoader>;
}

function Switches({ data, reload }: { data: Loaded; reload: () => void }) {
  const t = useTranslations("app.work.admin.kill");
  const { client, toast, cur } = useWork();
  const busy = useBusy();
  const [confirming, setConfirming] = useState(false);
  const [notice, setNotice] = useState<{ count: number; ms: number } | null>(null);
  const killed = isPlainObject(cur.settings) && isPlainObject((cur.settings as Rec).killed);
  const [orgStopped, setOrgStopped] = useState(killed);
  const onError = (message: string) => void toast(message, "error");
  const flip = (kind: "agent" | "workflow" | "connector", id: string, name: string, resume: boolean) =>
    busy.run(
      `${kind}:${id}`,
      async () => {
        const answer = await client.work.kill(kind, id, resume ? { resume: true } : { reason: STOP_REASON });
        const ms = isPlainObject(answer) && typeof answer.ms === "number" ? answer.ms : 0;
        toast(resume ? t(`resumed.${kind}`, { name }) : t(`stopped.${kind}`, { name, ms }), "success");
        reload();
      },
      onError,
    );
  const everything = (resume: boolean) =>
    busy.run(
      "org",
      async () => {
        const answer = await client.work.kill("org", null, resume ? { resume: true } : { reason: STOP_REASON });
        const a = isPlainObject(answer) ? answer : {};
        const count = typeof a.count === "number" ? a.count : 0;
        const ms = typeof a.ms === "number" ? a.ms : 0;
        setConfirming(false);
        setOrgStopped(!resume);
        setNotice(resume ? null : { count, ms });
        toast(resume ? t("resumed.org") : t("orgStopped", { count, ms }), resume ? "success" : "info");
        reload();
      },
      onError,
    );
  return (
    <>
      {notice && (
        <p className={styles.warning} role="status" data-kill-notice="">
          {t("notice", { count: notice.count, ms: notice.ms })}
        </p>
      )}
      <WorkSection title={t("agents.title")}>
        {data.agents.length === 0 ? (
          <WorkEmpty icon="agent" title={t("agents.empty")} />
        ) : (
          <ul className={styles.list}>
            {data.agents.map((a) => {
              const stopped = a.stage === "paused";
              const name = str(a.name);
              return (
                <li key={str(a.id)} className={styles.row} data-kill-agent={name} data-stopped={stopped ? "yes" : "no"}>
                  <WorkAvatar name={name} agent />
                  <div className={styles.rowMain}>
                    <span className={styles.rowTitle}>
                      {name}
                      {stopped && <WorkBadge tone="danger">{t("agents.stopped")}</WorkBadge>}
                    </span>
                    {str(a.role) && <span className={styles.muted}>{str(a.role)}</span>}
                  </div>
                  <div className={styles.actions}>
                    <WorkButton size="sm" kind={stopped ? "secondary" : "danger"} busy={busy.busy === `agent:${str(a.id)}`} onClick={() => void flip("agent", str(a.id), name, stopped)}>
                      {stopped ? t("agents.resume") : t("agents.stop")}
                    </WorkButton>
                  </div>
                </li>
              );
            })}
          </ul>
        )}
      </WorkSection>
      <WorkSection title={t("workflows.title")}>
        {data.workflows.length === 0 ? (
          <WorkEmpty icon="branch" title={t("workflows.empty")} />
        ) : (
          <ul className={styles.list}>
            {data.workflows.map((w) => {
              const status = str(w.status);
              const name = str(w.name);
              return (
                <li key={str(w.id)} className={styles.row} data-kill-workflow={name} data-status={status}>
                  <div className={styles.rowMain}>
                    <span className={styles.rowTitle}>
                      {name}
                      {status === "paused" && <WorkBadge tone="warning">{t("workflows.paused")}</WorkBadge>}
                      {status === "draft" && <WorkBadge>{t("workflows.draft")}</WorkBadge>}
                    </span>
                  </div>
                  {status !== "draft" && (
                    <div className={styles.actions}>
                      <WorkButton size="sm" kind={status === "paused" ? "secondary" : "danger"} busy={busy.busy === `workflow:${str(w.id)}`} onClick={() => void flip("workflow", str(w.id), name, status === "paused")}>
                        {status === "paused" ? t("agents.resume") : t("workflows.pause")}
                      </WorkButton>
                    </div>
                  )}
                </li>
              );
            })}
          </ul>
        )}
      </WorkSection>
      {data.connectors.length > 0 && (
        <WorkSection title={t("connectors.title")} sub={t("connectors.sub")}>
          <ul className={styles.list}>
            {data.connectors.map((c) => (
              <li key={c.ref} className={styles.row} data-kill-connector={c.ref} data-stopped={c.paused ? "yes" : "no"}>
                <div className={styles.rowMain}>
                  <span className={styles.rowTitle}>{c.label}</span>
                  <span className={`${styles.muted} ${styles.code}`}>{c.ref}</span>
                </div>
                <div className={styles.actions}>
                  <WorkButton size="sm" kind={c.paused ? "secondary" : "danger"} busy={busy.busy === `connector:${c.ref}`} onClick={() => void flip("connector", c.ref, c.label, c.paused)}>
                    {c.paused ? t("connectors.reconnect") : t("connectors.disconnect")}
                  </WorkButton>
                </div>
              </li>
            ))}
          </ul>
        </WorkSection>
      )}
      <WorkSection title={t("all.title")}>
        <div className={styles.card} data-kill-all={orgStopped ? "stopped" : "running"}>
          <strong>{t("all.heading")}</strong>
          <p className={styles.muted}>{t("all.sub")}</p>
          <div className={styles.actions}>
            {orgStopped ? (
              <WorkButton busy={busy.busy === "org"} onClick={() => void everything(true)}>
                {t("all.turnOn")}
              </WorkButton>
            ) : (
              <WorkButton kind="danger" onClick={() => setConfirming(true)}>
                {t("all.title")}
              </WorkButton>
            )}
          </div>
        </div>
      </WorkSection>
      {confirming && <StopAll org={cur.org.name} busy={busy.busy === "org"} onClose={() => setConfirming(false)} onConfirm={() => void everything(false)} />}
    </>
  );
}

function StopAll({ org, busy, onClose, onConfirm }: { org: string; busy: boolean; onClose: () => void; onConfirm: () => void }) {
  const t = useTranslations("app.work.admin.kill");
  const [typed, setTyped] = useState("");
  const id = useId();
  const exact = typed === org;
  return (
    <WorkDialog
      open
      onClose={onClose}
      title={t("confirm.title")}
      sub={t("confirm.description")}
      footer={
        <WorkButton kind="danger" busy={busy} disabled={!exact} onClick={onConfirm}>
          {t("all.title")}
        </WorkButton>
      }
    >
      <form
        data-kill-confirm=""
        onSubmit={(e) => {
          e.preventDefault();
          if (exact) onConfirm();
        }}
      >
        <WorkField label={t("confirm.type", { org })} htmlFor={id}>
          <TextInput id={id} value={typed} autoComplete="off" spellCheck={false} onChange={(e) => setTyped(e.target.value)} />
        </WorkField>
      </form>
    </WorkDialog>
  );
}
