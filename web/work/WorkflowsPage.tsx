// The organisation's workflows ("/app/work/workflows"): each with its status, what starts it, the
// teammate it runs as, its owner, whether it changed since its version and whether it came from
// a starter kit. Read once; an idle list asks the service nothing.

import { isPlainObject } from "../core/guards";
import { useTranslations } from "../core/i18n/provider";
import { Link } from "../core/router/router";
import { AppIcon, type AppIconName } from "../kit/icons/app";
import { StatusDot } from "../kit/states";
import { useAsync } from "./async";
import { useWork } from "./context";
import { lookUp } from "./i18n";
import { WorkBadge, WorkEmpty, WorkLinkButton, WorkLoader, WorkPage, WorkPageHeader } from "./kit";
import { workRelativeTime } from "./format";
import { RUN_STATUS_LABELS, RUN_STATUS_TONES, triggerLabel } from "./workflows";
import styles from "./workflows.module.css";

type Rec = Record<string, unknown>;
const str = (v: unknown): string => (typeof v === "string" ? v : "");

/** A run status's label and tone, as every run list shows them. */
export const RUN_LABEL = RUN_STATUS_LABELS;
export const RUN_TONE = RUN_STATUS_TONES;

/** The icon of each trigger kind. */
export const TRIGGER_ICON: Readonly<Record<string, AppIconName>> = Object.freeze(
  Object.assign(Object.create(null), { schedule: "calendar", webhook: "link", email: "mail", slack: "hash", manual: "play", event: "bolt", file: "upload" }),
);

/** What starts a workflow: its trigger's kind, "manual" when it names none. */
export function triggerKind(workflow: unknown): string {
  const trigger = isPlainObject(workflow) && isPlainObject(workflow.trigger) ? workflow.trigger : {};
  return str(trigger.kind) || str(trigger.type) || "manual";
}

/** "On" with a dot for an active workflow; paused; draft. */
export function WorkflowStatus({ status }: { status: unknown }) {
  const t = useTranslations("app.work.workflows.status");
  if (status === "active")
    return (
      <span className={styles.status} data-status="active">
        <StatusDot tone="success" />
        {t("on")}
      </span>
    );
  return <WorkBadge tone={status === "paused" ? "warning" : "neutral"}>{status === "paused" ? t("paused") : t("draft")}</WorkBadge>;
}

export default function WorkflowsPage() {
  const t = useTranslations("app.work.workflows");
  const { client, can } = useWork();
  const load = useAsync(async () => ((await client.work.workflows()) as unknown[]).filter(isPlainObject), [client]);
  const creates = can("workflows.create");
  return (
    <WorkPage>
      <div data-page="work-workflows">
        <WorkPageHeader
          title={t("title")}
          lede={t("lede")}
          actions={
            creates && (
              <WorkLinkButton href="/app/work/workflows/new" kind="primary" icon="plus">
                {t("newWorkflow")}
              </WorkLinkButton>
            )
          }
        />
        <WorkLoader load={load}>
          {(list) =>
            list.length === 0 ? (
              <WorkEmpty
                icon="bolt"
                title={t("emptyTitle")}
                body={t("emptyBody")}
                action={
                  creates && (
                    <WorkLinkButton href="/app/work/workflows/new" kind="primary">
                      {t("describeFirst")}
                    </WorkLinkButton>
                  )
                }
              />
            ) : (
              <ul className={styles.list} data-workflows="">
                {list.map((wf) => (
                  <WorkflowRow key={str(wf.id)} wf={wf} />
                ))}
              </ul>
            )
          }
        </WorkLoader>
      </div>
    </WorkPage>
  );
}

function WorkflowRow({ wf }: { wf: Rec }) {
  const t = useTranslations("app.work.workflows");
  const { who } = useWork();
  const kind = triggerKind(wf);
  const agent = str(wf.agentId);
  return (
    <li>
      <Link href={`/app/work/workflows/${encodeURIComponent(str(wf.id))}`} className={styles.row} data-workflow={str(wf.id)}>
        <span className={styles.rowIcon} title={triggerLabel(wf.trigger)}>
          <AppIcon name={lookUp(TRIGGER_ICON, kind) ?? "play"} size={18} />
        </span>
        <span className={styles.rowMain}>
          <span className={styles.rowTitle}>{str(wf.name)}</span>
          <span className={styles.rowMeta}>
            {triggerLabel(wf.trigger)}
            {agent && <> · {t("rowAgent", { name: who(agent, t("aTeammate")) })}</>}
            {str(wf.ownerId) && <> · {t("rowOwner", { name: who(str(wf.ownerId)) })}</>}
            {str(wf.updatedAt) && <> · {workRelativeTime(wf.updatedAt)}</>}
          </span>
        </span>
        <span className={styles.rowBadges}>
          {wf.fromKit === true && <WorkBadge icon="sparkle">{t("starterKit")}</WorkBadge>}
          {wf.versionChanged === true && typeof wf.version === "number" && <WorkBadge tone="info">{t("versionChanged", { version: wf.version })}</WorkBadge>}
          <WorkflowStatus status={wf.status} />
        </span>
      </Link>
    </li>
  );
}
