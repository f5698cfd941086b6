// The pull request of the current branch on the code host: shown with its checks and Merge, or,
// on a branch without one, created with a title from the branch, a description and a draft flag.

import { useEffect, useState } from "react";
import { getHost } from "../core/host/current";
import { useTranslations } from "../core/i18n/provider";
import { useApp } from "../core/session/context";
import { Button } from "../kit/Button";
import { TextArea, TextInput } from "../kit/controls";
import { safeUrl } from "../kit/safe-url";
import { useFactory } from "./FactoryProvider";
import type { ChecksState, PullRequest } from "./git";
import { titleFromBranch } from "./model";
import { useRunner } from "./useRunner";
import styles from "./code.module.css";

type Shown = { kind: "loading" } | { kind: "none" } | { kind: "open"; pr: PullRequest; checks: ChecksState } | { kind: "merged"; number: number };

export function PullRequestCard({ repoId, branch }: { repoId: string; branch: string | null }) {
  const t = useTranslations("app.code.pr");
  const { git } = useFactory();
  const { toast } = useApp();
  const { run, busy } = useRunner();
  const [shown, setShown] = useState<Shown>({ kind: "loading" });
  const [tries, setTries] = useState(0);
  const [form, setForm] = useState({ title: branch ? titleFromBranch(branch) : "", body: "", draft: false });
  const onGithub = git.onGithub(repoId);
  const base = git.defaultBranch(repoId);
  const onBase = !branch || branch === base;

  useEffect(() => {
    if (!onGithub || onBase) return;
    let live = true;
    void run("pr", async () => {
      const pr = await git.pullRequest(repoId);
      const checks = pr && branch ? await git.pullChecks(repoId, branch).catch((): ChecksState => "none") : "none";
      return { pr, checks };
    }).then((got) => {
      if (!live || !got) return;
      setShown(got.pr ? { kind: "open", pr: got.pr, checks: got.checks } : { kind: "none" });
    });
    return () => {
      live = false;
    };
  }, [git, repoId, branch, onGithub, onBase, run, tries]);

  // Only GitHub remotes have pull requests here, and the base branch has none of its own.
  if (!onGithub || onBase) return null;

  const create = async () => {
    const made = await run("pr", () => git.createPullRequest(repoId, { title: form.title.trim(), body: form.body, draft: form.draft }));
    if (made === undefined) return;
    toast(t("created"), "success");
    setTries((n) => n + 1);
  };
  const merge = async (pr: PullRequest) => {
    if ((await run("pr", () => git.mergePullRequest(repoId, pr.number))) === undefined) return;
    toast(t("merged", { number: pr.number }), "success");
    setShown({ kind: "merged", number: pr.number });
  };

  return (
    <section className={styles.prCard} aria-label={t("title")} data-pr-card={shown.kind}>
      <h3 className={styles.prHead}>{t("title")}</h3>
      {shown.kind === "loading" ? null : shown.kind === "merged" ? (
        <p className={styles.muted} data-pr-merged>
          {t("merged", { number: shown.number })}
        </p>
      ) : shown.kind === "open" ? (
        <>
          <p className={styles.prLine}>
            <span className={styles.badge} data-pr-state={shown.pr.state}>
              {t("state", { state: shown.pr.state })}
            </span>
            <span className={styles.filePath} data-pr-number={shown.pr.number}>
              #{shown.pr.number} {shown.pr.title}
            </span>
          </p>
          <p className={styles.prLine}>
            <span className={styles.muted} data-pr-checks={shown.checks}>
              {t("checks", { state: shown.checks })}
            </span>
            <span className={styles.spacer} />
            {safeUrl(shown.pr.url) && (
              <Button size="sm" variant="quiet" onClick={() => void getHost().openExternal(shown.pr.url)}>
                {t("view")}
              </Button>
            )}
            <Button size="sm" variant="primary" disabled={busy || shown.pr.state === "draft"} onClick={() => void merge(shown.pr)} data-pr-merge>
              {t("merge")}
            </Button>
          </p>
        </>
      ) : (
        <form
          className={styles.prForm}
          onSubmit={(e) => {
            e.preventDefault();
            if (form.title.trim()) void create();
          }}
        >
          <TextInput value={form.title} onChange={(e) => setForm({ ...form, title: e.target.value })} aria-label={t("prTitle")} placeholder={t("prTitle")} data-pr-title />
          <TextArea rows={2} value={form.body} onChange={(e) => setForm({ ...form, body: e.target.value })} aria-label={t("body")} placeholder={t("body")} />
          <div className={styles.syncRow}>
            <label className={styles.check}>
              <input type="checkbox" checked={form.draft} onChange={(e) => setForm({ ...form, draft: e.target.checked })} />
              {t("draft")}
            </label>
            <span className={styles.spacer} />
            <Button size="sm" type="submit" disabled={busy || !form.title.trim()} data-pr-create>
              {t("create", { base })}
            </Button>
          </div>
        </form>
      )}
    </section>
  );
}
