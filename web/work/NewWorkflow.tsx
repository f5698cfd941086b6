// A new workflow ("/app/work/workflows/new"): the user describes it in words, the service builds
// the steps, the user checks and names them and saves a draft, which then opens. What was typed
// stays until the user starts over, also when a build or the save fails.

import { useState } from "react";
import { isPlainObject } from "../core/guards";
import { errorMessage } from "../core/client/errors";
import { useTranslations } from "../core/i18n/provider";
import { useRouter } from "../core/router/router";
import { TextArea, TextInput } from "../kit/controls";
import { Notice } from "../kit/states";
import { useBusy } from "./async";
import { useWork } from "./context";
import { workMoney } from "./format";
import { WorkButton, WorkError, WorkField, WorkPage, WorkPageHeader, WorkSection } from "./kit";
import { WorkflowGraph } from "./WorkflowGraph";
import { readGraph } from "./graph";
import styles from "./workflows.module.css";

const MIN_DESCRIPTION = 12;
const MAX_NAME = 80;
const str = (v: unknown): string => (typeof v === "string" ? v : "");

interface Proposal {
  name: string;
  graph: unknown;
  perRunCents: number | null;
  warnings: string[];
}

function proposalOf(answer: unknown): Proposal {
  const a = isPlainObject(answer) ? answer : {};
  const cost = typeof a.costPerRunCents === "number" && Number.isFinite(a.costPerRunCents) ? a.costPerRunCents : null;
  const warnings = Array.isArray(a.warnings) ? a.warnings.filter((w): w is string => typeof w === "string" && w.trim() !== "") : [];
  return { name: [...str(a.name)].slice(0, MAX_NAME).join(""), graph: a.graph, perRunCents: cost, warnings };
}

export default function NewWorkflow() {
  const t = useTranslations("app.work.workflows.new");
  const { client } = useWork();
  const router = useRouter();
  const busy = useBusy();
  const [description, setDescription] = useState("");
  const [tooShort, setTooShort] = useState(false);
  const [proposal, setProposal] = useState<Proposal | null>(null);
  const [name, setName] = useState("");
  const [nameError, setNameError] = useState(false);
  const [failed, setFailed] = useState<string | null>(null);
  const examples = t.raw("examples") as string[];

  const build = () => {
    const text = description.trim();
    if ([...text].length < MIN_DESCRIPTION) return setTooShort(true);
    setFailed(null);
    void busy.run(
      "build",
      async () => {
        const next = proposalOf(await client.work.compileWorkflow(text));
        setProposal(next);
        // A name the user already gave is theirs: a rebuild keeps it.
        setName((old) => old.trim() || next.name);
      },
      setFailed,
    );
  };
  const save = () => {
    if (!proposal) return;
    if (!name.trim()) return setNameError(true);
    setFailed(null);
    void busy.run(
      "save",
      async () => {
        const answer = await client.work.createWorkflow({ name: name.trim(), description: description.trim(), graph: proposal.graph });
        const wf = isPlainObject(answer) && isPlainObject(answer.workflow) ? answer.workflow : answer;
        const id = isPlainObject(wf) ? str(wf.id) : "";
        if (!id) throw new Error(errorMessage(null));
        router.push(`/app/work/workflows/${encodeURIComponent(id)}`);
      },
      setFailed,
    );
  };
  const startOver = () => {
    setDescription("");
    setProposal(null);
    setName("");
    setNameError(false);
    setTooShort(false);
    setFailed(null);
  };
  const steps = proposal ? readGraph(proposal.graph).length : 0;

  return (
    <WorkPage>
      <div data-page="work-workflow-new">
        <WorkPageHeader title={t("title")} lede={t("lede")} back={{ href: "/app/work/workflows", label: t("back") }} />
        <WorkSection>
          <WorkField label={t("describe")} htmlFor="wf-describe" error={tooShort ? t("tooShort") : null}>
            <TextArea
              id="wf-describe"
              value={description}
              rows={4}
              placeholder={t("placeholder")}
              aria-invalid={tooShort || undefined}
              onChange={(e) => {
                setDescription(e.target.value);
                if (tooShort && [...e.target.value.trim()].length >= MIN_DESCRIPTION) setTooShort(false);
              }}
              data-wf-describe=""
            />
          </WorkField>
          {!proposal && (
            <div className={styles.examples}>
              <span className={styles.muted}>{t("examplesLabel")}</span>
              <ul className={styles.exampleList}>
                {examples.map((ex) => (
                  <li key={ex}>
                    <button type="button" className={styles.example} onClick={() => setDescription(ex)} data-wf-example="">
                      {ex}
                    </button>
                  </li>
                ))}
              </ul>
            </div>
          )}
          <div className={styles.actions}>
            <WorkButton kind={proposal ? "secondary" : "primary"} icon="sparkle" busy={busy.busy === "build"} disabled={busy.busy !== null} onClick={build}>
              {busy.busy === "build" ? t("working") : proposal ? t("rebuild") : t("build")}
            </WorkButton>
            {(proposal || description) && (
              <WorkButton kind="ghost" onClick={startOver} disabled={busy.busy !== null}>
                {t("startOver")}
              </WorkButton>
            )}
          </div>
          {failed && <WorkError text={failed} />}
        </WorkSection>
        {proposal && (
          <WorkSection title={t("theWorkflow")} sub={[t("stepsOf", { count: steps }), proposal.perRunCents !== null ? t("perRun", { cost: workMoney(proposal.perRunCents, { exact: true }) }) : null].filter(Boolean).join(" · ")}>
            <div data-wf-proposal="">
              <WorkField label={t("name")} htmlFor="wf-name" error={nameError ? t("nameRequired") : null}>
                <TextInput
                  id="wf-name"
                  value={name}
                  maxLength={MAX_NAME}
                  aria-invalid={nameError || undefined}
                  onChange={(e) => {
                    setName(e.target.value);
                    if (e.target.value.trim()) setNameError(false);
                  }}
                  data-wf-name=""
                />
              </WorkField>
              {proposal.warnings.map((w) => (
                <Notice key={w} tone="warning">
                  {w}
                </Notice>
              ))}
              <WorkflowGraph graph={proposal.graph} />
              <p className={styles.muted}>{t("draftNote")}</p>
              <div className={styles.actions}>
                <WorkButton kind="primary" busy={busy.busy === "save"} disabled={busy.busy !== null} onClick={save}>
                  {t("saveDraft")}
                </WorkButton>
              </div>
            </div>
          </WorkSection>
        )}
      </div>
    </WorkPage>
  );
}
