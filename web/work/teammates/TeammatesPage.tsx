// The organisation's AI teammates ("/app/work/teammates"): a card for each one not retired, and
// the kits to start one from for people who may create teammates.

import { useTranslations } from "../../core/i18n/provider";
import { Link } from "../../core/router/router";
import { useAsync } from "../async";
import { useWork } from "../context";
import { workMoney } from "../format";
import { WorkAvatar, WorkEmpty, WorkIcon, WorkLinkButton, WorkLoader, WorkMeter, WorkPage, WorkPageHeader, WorkSection } from "../kit";
import { templateIcon } from "../workflows";
import { agentSummary, num, rec, recs, str } from "./logic";
import { StagePill } from "./StagePill";
import styles from "./teammates.module.css";

const newHref = (kitId?: string) => (kitId ? `/app/work/teammates/new?kit=${encodeURIComponent(kitId)}` : "/app/work/teammates/new");

export default function TeammatesPage() {
  const t = useTranslations("app.work.teammates");
  const { client, can } = useWork();
  const creates = can("agents.create");
  const load = useAsync(async () => recs(await client.work.agents()).filter((a) => a.stage !== "retired"), [client]);
  const kits = useAsync(async () => (creates ? recs(await client.work.templates()) : []), [client, creates]);
  return (
    <WorkPage>
      <div data-page="work-teammates">
        <WorkPageHeader
          title={t("title")}
          lede={t("lede")}
          actions={
            creates && (
              <WorkLinkButton href={newHref()} kind="primary" icon="plus">
                {t("newTeammate")}
              </WorkLinkButton>
            )
          }
        />
        <WorkLoader load={load}>
          {(list) =>
            list.length === 0 ? (
              <WorkEmpty
                icon="agent"
                title={t("emptyTitle")}
                body={t("emptyBody")}
                action={
                  creates && (
                    <WorkLinkButton href={newHref()} kind="primary">
                      {t("createFromKit")}
                    </WorkLinkButton>
                  )
                }
              />
            ) : (
              <ul className={styles.cards} data-teammates="">
                {list.map((a) => (
                  <TeammateCard key={str(a.id)} agent={a} />
                ))}
              </ul>
            )
          }
        </WorkLoader>
        {creates && (kits.data ?? []).length > 0 && (
          <WorkSection title={t("kits.title")} sub={t("kits.sub")} actions={<Link href={newHref()}>{t("kits.seeAll")}</Link>}>
            <div className={styles.chips} data-kits="">
              {(kits.data ?? []).map((k) => (
                <Link key={str(k.id)} href={newHref(str(k.id))} className={styles.chip} data-kit={str(k.id)} data-icon={templateIcon(k.id)}>
                  <WorkIcon name={templateIcon(k.id)} />
                  {str(k.name)}
                </Link>
              ))}
            </div>
          </WorkSection>
        )}
      </div>
    </WorkPage>
  );
}

function TeammateCard({ agent }: { agent: Record<string, unknown> }) {
  const t = useTranslations("app.work.teammates");
  const { who } = useWork();
  const stats = rec(agent.stats);
  const budget = num(agent.budgetCentsMonth);
  const spent = num(agent.spentCentsMonth);
  const waiting = num(stats.waiting);
  const name = str(agent.name);
  return (
    <li>
      <Link href={`/app/work/teammates/${encodeURIComponent(str(agent.id))}`} className={styles.card} data-teammate={name}>
        <span className={styles.cardHead}>
          <WorkAvatar name={name} agent />
          <span className={styles.cardTitle}>
            <span className={styles.name}>{name}</span>
            <span className={styles.muted}>{t("ownerLine", { name: who(str(agent.ownerId)) })}</span>
          </span>
          <StagePill stage={agent.stage} />
        </span>
        <span className={styles.summary}>{agentSummary(agent)}</span>
        {budget > 0 && (
          <span className={styles.budget}>
            <span className={styles.muted}>{t("budgetOf", { spent: workMoney(spent), budget: workMoney(budget) })}</span>
            <WorkMeter value={spent / budget} label={t("budgetUsed")} />
          </span>
        )}
        <span className={styles.muted}>{waiting > 0 ? t("waitingForYou", { count: waiting }) : t("nothingWaiting")}</span>
      </Link>
    </li>
  );
}
