// A new teammate ("/app/work/teammates/new"): a kit (from the address's `kit`) or a blank start,
// then five steps: name and job, owner, spaces, budget, review. A kit's teammate is made by the
// service from the kit and then corrected where the user changed it.

import { useMemo, useState } from "react";
import { AmbrelApiError, errorMessage } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n/provider";
import { useRouter, useSearchParams } from "../../core/router/router";
import { TextArea, TextInput } from "../../kit/controls";
import { useAsync, useBusy } from "../async";
import { useWork } from "../context";
import { workMoney } from "../format";
import { WorkBadge, WorkButton, WorkError, WorkField, WorkIcon, WorkLoader, WorkPage, WorkPageHeader, WorkSection } from "../kit";
import { readSpaces } from "../knowledge/data";
import { templateIcon } from "../workflows";
import { dollars, jobError, kitSetup, kitSpaces, nameError, num, rec, recs, str, toCents } from "./logic";
import styles from "./teammates.module.css";

const STEPS = ["name", "owner", "spaces", "budget", "review"] as const;
type Rec = Record<string, unknown>;

/** The space ids a 403 names, else null. */
export function refusedSpaces(err: unknown): string[] | null {
  if (!(err instanceof AmbrelApiError) || err.status !== 403) return null;
  const ids = err.details?.spaceIds;
  return Array.isArray(ids) && ids.length > 0 ? ids.filter((x): x is string => typeof x === "string") : null;
}

/** The fields a kit fills (a blank start: a budget of 50 dollars). */
function filled(k: Rec | null, spaces: Loaded["spaces"]) {
  const tpl = rec(k?.agentTemplate);
  return {
    name: str(tpl.name),
    job: str(tpl.job),
    summary: str(tpl.summary),
    budget: k ? String(num(tpl.budgetCentsMonth) / 100) : "50",
    spaceIds: k ? kitSpaces(Array.isArray(tpl.spaces) ? tpl.spaces.map(String) : [], spaces) : [],
  };
}

export default function NewTeammate() {
  const t = useTranslations("app.work.teammates.new");
  const { client } = useWork();
  const kitParam = useSearchParams().get("kit") ?? "";
  const load = useAsync(
    async () => {
      const [kits, spaces, members] = await Promise.all([client.work.templates(), client.work.spaces(), client.work.members().catch(() => [])]);
      return { kits: recs(kits), spaces: readSpaces(spaces), members: recs(members).filter((m) => m.kind !== "agent" && (m.status ?? "active") === "active") };
    },
    [client],
  );
  return (
    <WorkPage>
      <div data-page="work-teammate-new">
        <WorkPageHeader title={t("title")} back={{ href: "/app/work/teammates", label: t("back") }} />
        <WorkLoader load={load}>{(data) => <Wizard data={data} kitParam={kitParam} />}</WorkLoader>
      </div>
    </WorkPage>
  );
}

interface Loaded {
  kits: Rec[];
  spaces: ReturnType<typeof readSpaces>;
  members: Rec[];
}

function Wizard({ data, kitParam }: { data: Loaded; kitParam: string }) {
  const t = useTranslations("app.work.teammates.new");
  const { client, myId, toast } = useWork();
  const router = useRouter();
  const busy = useBusy();
  const [kit, setKit] = useState<Rec | null | undefined>(() => data.kits.find((k) => k.id === kitParam));
  const [init] = useState(() => filled(kit ?? null, data.spaces));
  const [step, setStep] = useState(0);
  const [name, setName] = useState(init.name);
  const [summary, setSummary] = useState(init.summary);
  const [job, setJob] = useState(init.job);
  const [ownerId, setOwnerId] = useState(myId);
  const [spaceIds, setSpaceIds] = useState<string[]>(init.spaceIds);
  const [budget, setBudget] = useState(init.budget);
  const [refused, setRefused] = useState<string[]>([]);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [error, setError] = useState<string | null>(null);

  // A kit fills the fields once it is chosen.
  const choose = (k: Rec | null) => {
    const f = filled(k, data.spaces);
    setKit(k);
    setName(f.name);
    setJob(f.job);
    setSummary(f.summary);
    setBudget(f.budget);
    setSpaceIds(f.spaceIds);
    setStep(0);
  };

  const ownerSpaces = useAsync(
    async () => (ownerId === myId ? data.spaces.filter((s) => s.role !== null).map((s) => s.id) : ((await client.work.spaceIdsFor(ownerId)) as unknown[]).map(String)),
    [client, ownerId, myId, data.spaces],
  );
  const readable = useMemo(() => new Set(ownerSpaces.data ?? []), [ownerSpaces.data]);

  if (kit === undefined)
    return (
      <WorkSection title={t("pickKit")}>
        <div className={styles.kitGrid} role="list" aria-label={t("kitAria")}>
          {data.kits.map((k) => (
            <button key={str(k.id)} type="button" role="listitem" className={styles.kitCard} data-kit={str(k.id)} data-icon={templateIcon(k.id)} onClick={() => choose(k)}>
              <span className={styles.kitName}>
                <WorkIcon name={templateIcon(k.id)} className={styles.kitIcon} />
                <span className={styles.name}>{str(k.name)}</span>
              </span>
              <span className={styles.muted}>{str(k.description)}</span>
              <KitConnections names={kitSetup(k).connections} />
            </button>
          ))}
          <button type="button" role="listitem" className={styles.kitCard} data-kit="" onClick={() => choose(null)}>
            <span className={styles.kitName}>
              <WorkIcon name="edit" className={styles.kitIcon} />
              <span className={styles.name}>{t("scratch")}</span>
            </span>
            <span className={styles.muted}>{t("scratchBody")}</span>
          </button>
        </div>
      </WorkSection>
    );

  const checkStep = (i: number): boolean => {
    const next: Record<string, string> = {};
    if (i === 0) {
      const n = nameError(name);
      if (n) next.name = t(`err.${n}`);
      if (jobError(job)) next.job = t("err.job");
    }
    if (i === 3 && dollars(budget) === null) next.budget = t("err.budget");
    setErrors(next);
    return Object.keys(next).length === 0;
  };
  const go = (i: number) => {
    for (let s = 0; s < Math.min(i, STEPS.length); s++) if (s >= step && !checkStep(s)) return setStep(s);
    setStep(i);
  };

  const create = () =>
    busy.run("create", async () => {
      for (let s = 0; s < 4; s++) if (!checkStep(s)) return setStep(s);
      setError(null);
      const cents = toCents(dollars(budget) ?? 0);
      const picked = spaceIds.filter((id) => readable.has(id));
      let agentId = "";
      try {
        if (kit) {
          const made = rec(rec(await client.work.fromKit({ kitId: str(kit.id), name: name.trim(), ownerId, spaceIds: picked })).agent);
          agentId = str(made.id);
          const tpl = rec(kit.agentTemplate);
          const patch: Record<string, unknown> = {};
          if (job.trim() !== str(tpl.job)) patch.job = job.trim();
          if (summary.trim() !== str(tpl.summary)) patch.summary = summary.trim();
          if (cents !== num(tpl.budgetCentsMonth)) patch.budget = cents;
          if (Object.keys(patch).length > 0) {
            try {
              await client.work.updateAgent(agentId, patch);
            } catch (err) {
              // The teammate exists: open it (where these can be saved again) rather than offer a second Create.
              toast(errorMessage(err), "error");
            }
          }
        } else {
          agentId = str(rec(await client.work.createAgent({ name: name.trim(), job: job.trim(), summary: summary.trim(), ownerId, spaceIds: picked, budget: cents, stage: "shadow" })).id);
        }
      } catch (err) {
        const ids = refusedSpaces(err);
        if (ids) {
          setRefused(ids);
          setStep(2);
        } else setError(errorMessage(err));
        return;
      }
      router.push(`/app/work/teammates/${encodeURIComponent(agentId)}`);
    });

  const me = (id: string) => id === myId;
  const ownerName = (m: Rec) => (me(str(m.userId)) ? t("you", { name: str(m.name) }) : str(m.name) || str(m.email));

  return (
    <div className={styles.wizard} data-wizard="">
      {kit && <KitSetup kit={kit} />}
      <ol className={styles.steps} aria-label={t("stepsLabel")}>
        {STEPS.map((s, i) => (
          <li key={s}>
            <button type="button" className={styles.stepButton} aria-current={i === step ? "step" : undefined} data-step={s} onClick={() => go(i)}>
              {t(`steps.${s}`)}
            </button>
          </li>
        ))}
      </ol>
      <p className={styles.muted}>{t("stepOf", { n: step + 1, total: STEPS.length })}</p>
      {step === 0 && (
        <div className={styles.form}>
          <WorkField label={t("fields.name")} help={t("fields.nameHelp")} error={errors.name} htmlFor="tm-name">
            <TextInput id="tm-name" value={name} maxLength={40} onChange={(e) => setName(e.target.value)} />
          </WorkField>
          <WorkField label={t("fields.summary")} help={t("fields.summaryHelp")} htmlFor="tm-summary">
            <TextInput id="tm-summary" value={summary} maxLength={400} onChange={(e) => setSummary(e.target.value)} />
          </WorkField>
          <WorkField label={t("fields.job")} help={t("fields.jobHelp")} error={errors.job} htmlFor="tm-job">
            <TextArea id="tm-job" value={job} rows={4} onChange={(e) => setJob(e.target.value)} />
          </WorkField>
        </div>
      )}
      {step === 1 && (
        <WorkField label={t("fields.owner")} help={t("fields.ownerHelp")} htmlFor="tm-owner">
          <select id="tm-owner" className={styles.select} value={ownerId} onChange={(e) => setOwnerId(e.target.value)}>
            {data.members.map((m) => (
              <option key={str(m.userId)} value={str(m.userId)}>
                {ownerName(m)}
              </option>
            ))}
          </select>
        </WorkField>
      )}
      {step === 2 && (
        <fieldset className={styles.fieldset} data-spaces="">
          <legend>{t("spacesLegend")}</legend>
          <p className={styles.muted}>{ownerId === myId ? t("spacesHelp") : t("spacesOwnerCant")}</p>
          <WorkLoader load={ownerSpaces}>
            {() =>
              data.spaces.length === 0 ? (
                <p className={styles.muted}>{t("noneYet")}</p>
              ) : (
                data.spaces.map((s) => {
                  const ok = readable.has(s.id);
                  return (
                    <label key={s.id} className={styles.check} data-space={s.name} data-refused={refused.includes(s.id) || undefined}>
                      <input
                        type="checkbox"
                        disabled={!ok}
                        checked={ok && spaceIds.includes(s.id)}
                        onChange={(e) => setSpaceIds((old) => (e.target.checked ? [...old, s.id] : old.filter((x) => x !== s.id)))}
                      />
                      <span>{s.name}</span>
                      {!ok && <span className={styles.muted}>{t("spacesNoAccess")}</span>}
                      {refused.includes(s.id) && <WorkBadge tone="danger">{t("spacesRefused")}</WorkBadge>}
                    </label>
                  );
                })
              )
            }
          </WorkLoader>
          <p className={styles.muted}>{t("spacesPrivateNote")}</p>
        </fieldset>
      )}
      {step === 3 && (
        <WorkField label={t("fields.budget")} help={t("fields.budgetHelp")} error={errors.budget} htmlFor="tm-budget">
          <TextInput id="tm-budget" inputMode="decimal" value={budget} onChange={(e) => setBudget(e.target.value)} />
        </WorkField>
      )}
      {step === 4 && (
        <dl className={styles.review} data-review="">
          <dt>{t("fields.name")}</dt>
          <dd>{name || t("teammateFallback")}</dd>
          <dt>{t("fields.job")}</dt>
          <dd>{job}</dd>
          <dt>{t("fields.owner")}</dt>
          <dd>{ownerName(data.members.find((m) => str(m.userId) === ownerId) ?? { userId: ownerId })}</dd>
          <dt>{t("steps.spaces")}</dt>
          <dd>{spaceIds.filter((id) => readable.has(id)).map((id) => data.spaces.find((s) => s.id === id)?.name ?? id).join(", ") || t("noneYet")}</dd>
          <dt>{t("fields.budget")}</dt>
          <dd>{t("perMonth", { amount: workMoney(toCents(dollars(budget) ?? 0)) })}</dd>
          <dd className={styles.notice}>{t("shadowNotice")}</dd>
        </dl>
      )}
      {error && <WorkError text={error} />}
      <div className={styles.actions}>
        {step > 0 && (
          <WorkButton kind="ghost" onClick={() => setStep(step - 1)}>
            {t("previous")}
          </WorkButton>
        )}
        {step < STEPS.length - 1 ? (
          <WorkButton kind="primary" onClick={() => go(step + 1)}>
            {t("next")}
          </WorkButton>
        ) : (
          <WorkButton kind="primary" busy={busy.busy === "create"} onClick={() => void create()}>
            {t("create")}
          </WorkButton>
        )}
      </div>
    </div>
  );
}

/** The chosen kit: its icon, the connections it works best with and its setup steps. */
function KitSetup({ kit }: { kit: Rec }) {
  const t = useTranslations("app.work.teammates.new");
  const { connections, steps } = kitSetup(kit);
  return (
    <div className={styles.kitSetup} data-kit-setup={str(kit.id)}>
      <p className={styles.kitName}>
        <WorkIcon name={templateIcon(kit.id)} className={styles.kitIcon} />
        <span>{t("setUp", { kit: str(kit.name) })}</span>
      </p>
      {steps.length > 0 && (
        <ol className={styles.kitSteps} data-kit-steps="">
          {steps.map((s, i) => (
            <li key={i}>{s}</li>
          ))}
        </ol>
      )}
      <KitConnections names={connections} />
    </div>
  );
}

function KitConnections({ names }: { names: string[] }) {
  const t = useTranslations("app.work.teammates.new");
  if (names.length === 0) return null;
  return (
    <span className={styles.kitConnections} data-kit-connections="">
      <span className={styles.muted}>{t("worksBest")}</span>
      {names.map((n) => (
        <WorkBadge key={n}>{n}</WorkBadge>
      ))}
    </span>
  );
}
