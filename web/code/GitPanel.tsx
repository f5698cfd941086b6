// The Git panel of a repository: changes to stage and commit, pull and push, branches, history
// and stashes. Whatever destroys work asks first, listing what would go.

import { useEffect, useState, type KeyboardEvent } from "react";
import { FactoryError } from "../core/client";
import { useTranslations } from "../core/i18n/provider";
import { useApp } from "../core/session/context";
import { Button } from "../kit/Button";
import { TextArea, TextInput } from "../kit/controls";
import { useFactory } from "./FactoryProvider";
import { isRemoteAddress, type Branch, type Commit, type Stash } from "./git";
import { LossDialog, type LossRequest } from "./LossDialog";
import { PullRequestCard } from "./PullRequestCard";
import { CHANGE_MARK, type GitFile, type GitStatus } from "./model";
import { useRunner, type FailureKey } from "./useRunner";
import styles from "./code.module.css";

type Tab = "changes" | "branches" | "history";

export interface GitPanelProps {
  repoId: string;
  status: GitStatus | null;
  onStatus: (status: GitStatus) => void;
  /** Reads the status again (after anything that changed the repository). */
  reload: (fetch?: boolean) => Promise<void>;
  onOpen: (file: string, staged: boolean) => void;
  opened: { file: string; staged: boolean } | null;
}

const isMod = (e: KeyboardEvent) => (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey;

export function GitPanel({ repoId, status, onStatus, reload, onOpen, opened }: GitPanelProps) {
  const t = useTranslations("app.code.git");
  const { git } = useFactory();
  const { toast } = useApp();
  const { run, fail, busy } = useRunner();
  const [tab, setTab] = useState<Tab>("changes");
  const [message, setMessage] = useState("");
  const [loss, setLoss] = useState<LossRequest | null>(null);
  const [publishing, setPublishing] = useState(false);
  // Known to have no remote at all (a bridge that does not list remotes keeps Push).
  const noRemote = status?.remotes?.length === 0;

  const apply = (s: GitStatus | undefined) => s && onStatus(s);
  /** An operation that can stop on conflicts: when it fails, the status is read again, so the
   *  conflict count and Abort show at once. */
  const conflicting = async (key: FailureKey, fn: () => Promise<GitStatus>) => {
    const s = await run(key, fn);
    if (s) onStatus(s);
    else await reload();
    return s;
  };
  const staged = status?.files.filter((f) => f.staged) ?? [];
  const unstaged = status?.files.filter((f) => f.unstaged) ?? [];

  const discard = (files: GitFile[]) =>
    setLoss({
      title: t("discardTitle"),
      items: files.map((f) => f.path),
      confirmLabel: t("discard"),
      run: async () => apply(await run("discard", () => git.discard(repoId, files.map((f) => f.path)))),
    });

  const commit = async () => {
    if (!message.trim() || staged.length === 0) return;
    const done = await run("commit", () => git.commit(repoId, message));
    if (done === undefined) return;
    setMessage("");
    toast(t("committed", { subject: message.trim().split("\n")[0] ?? "" }), "success");
    await reload();
  };

  const askForce = async (upstream: string) => {
    const theirs = (await run("log", () => git.log(repoId, { range: "HEAD..@{u}", limit: 50 }))) ?? [];
    setLoss({
      title: t("forceTitle"),
      lead: t("forceBody", { branch: upstream }),
      items: theirs.map((c) => `${c.sha.slice(0, 7)} ${c.subject}`),
      confirmLabel: t("forcePush"),
      run: async () => {
        if ((await run("push", () => git.push(repoId, { force: true }))) !== undefined) toast(t("pushed", { branch: status?.branch ?? "" }), "success");
        await reload();
      },
    });
  };

  const push = async () => {
    if (!status) return;
    const upstream = status.upstream ?? `origin/${status.branch ?? ""}`;
    // Behind the remote: a plain push would be refused, so ask about overwriting it first.
    if (status.behind > 0) return askForce(upstream);
    try {
      await git.push(repoId, { setUpstream: !status.upstream });
      toast(t("pushed", { branch: status.branch ?? "" }), "success");
      await reload();
    } catch (err) {
      if (err instanceof FactoryError && err.code === "behind") {
        await reload();
        return askForce(upstream);
      }
      fail("push", err, () => void push());
    }
  };

  /** A repository without a remote: add the one the user names, then push the branch there. */
  const publish = async (url: string): Promise<boolean> => {
    const s = await run("remote", () => git.addRemote(repoId, url));
    if (!s) return false;
    onStatus(s);
    setPublishing(false);
    try {
      await git.push(repoId, { setUpstream: true });
      toast(t("pushed", { branch: s.branch ?? "" }), "success");
    } catch (err) {
      fail("push", err, () => void push());
    }
    await reload();
    return true;
  };

  const pull = async (rebase: boolean) => {
    if (await conflicting("pull", () => git.pull(repoId, rebase))) toast(t("pulled"), "success");
  };

  const onCommitKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && isMod(e)) {
      e.preventDefault();
      void commit();
    }
  };

  return (
    <section className={styles.panel} aria-label={t("label")} data-git-panel>
      <header className={styles.panelHead}>
        <span className={styles.branch} data-branch>
          {status?.branch ?? t("noBranch")}
        </span>
        {status && (status.ahead > 0 || status.behind > 0) && (
          <span className={styles.muted} data-ahead-behind>
            {t("aheadBehind", { ahead: status.ahead, behind: status.behind })}
          </span>
        )}
        <span className={styles.spacer} />
        <Button size="sm" variant="quiet" onClick={() => void reload(true)} disabled={busy}>
          {t("refresh")}
        </Button>
      </header>
      <div className={styles.syncRow}>
        <Button size="sm" onClick={() => void pull(false)} disabled={busy || !status?.upstream}>
          {t("pull")}
        </Button>
        <Button size="sm" onClick={() => void pull(true)} disabled={busy || !status?.upstream}>
          {t("pullRebase")}
        </Button>
        {noRemote ? (
          <Button size="sm" variant="primary" onClick={() => setPublishing(true)} disabled={busy || publishing || !status?.branch} data-publish>
            {t("publish.button")}
          </Button>
        ) : (
          <Button size="sm" variant="primary" onClick={() => void push()} disabled={busy || !status?.branch} data-push>
            {t("push")}
          </Button>
        )}
      </div>
      {noRemote && publishing && <PublishForm branch={status?.branch ?? ""} busy={busy} onPublish={publish} onCancel={() => setPublishing(false)} />}
      {status?.operation && (
        <div className={styles.operation} role="status" data-operation={status.operation}>
          <span>{t("inProgress", { operation: status.operation, count: status.conflicts })}</span>
          <Button size="sm" variant="danger" onClick={() => void conflicting("abort", () => git.abort(repoId))}>
            {t("abort")}
          </Button>
        </div>
      )}
      {status?.branch && <PullRequestCard key={status.branch} repoId={repoId} branch={status.branch} />}
      <div role="tablist" className={styles.tabs} aria-label={t("label")}>
        {(["changes", "branches", "history"] as const).map((k) => (
          <button key={k} type="button" role="tab" aria-selected={tab === k} className={styles.tab} onClick={() => setTab(k)} data-tab={k}>
            {t(`tabs.${k}`)}
          </button>
        ))}
      </div>
      <div role="tabpanel" className={styles.tabBody}>
        {tab === "changes" && (
          <>
            <FileList
              title={t("staged")}
              kind="staged"
              files={staged}
              opened={opened}
              onOpen={onOpen}
              bulk={{ label: t("unstageAll"), run: async () => apply(await run("unstage", () => git.unstage(repoId, "all"))) }}
              actions={(f) => [{ label: t("unstage"), action: "unstage", run: async () => apply(await run("unstage", () => git.unstage(repoId, [f.path]))) }]}
            />
            <FileList
              title={t("unstaged")}
              kind="unstaged"
              files={unstaged}
              opened={opened}
              onOpen={onOpen}
              bulk={{ label: t("stageAll"), run: async () => apply(await run("stage", () => git.stage(repoId, "all"))) }}
              actions={(f) => [
                { label: t("stage"), action: "stage", run: async () => apply(await run("stage", () => git.stage(repoId, [f.path]))) },
                { label: t("discard"), action: "discard", run: () => discard([f]) },
              ]}
            />
            {status && status.files.length === 0 && <p className={styles.muted}>{t("clean")}</p>}
            <div className={styles.commitBox}>
              <TextArea
                value={message}
                onChange={(e) => setMessage(e.target.value)}
                onKeyDown={onCommitKey}
                placeholder={t("commitPlaceholder")}
                aria-label={t("commitPlaceholder")}
                rows={3}
                data-commit-message
              />
              <div className={styles.syncRow}>
                <Button
                  size="sm"
                  variant="quiet"
                  disabled={busy || staged.length === 0}
                  onClick={async () => {
                    const m = await run("suggest", () => git.suggest(repoId));
                    if (m) setMessage(m);
                  }}
                >
                  {t("suggest")}
                </Button>
                <span className={styles.spacer} />
                <Button size="sm" variant="primary" disabled={busy || staged.length === 0 || !message.trim()} onClick={() => void commit()} data-commit>
                  {t("commit")}
                </Button>
              </div>
            </div>
            <Stashes repoId={repoId} status={status} onStatus={onStatus} setLoss={setLoss} conflicting={conflicting} />
          </>
        )}
        {tab === "branches" && <Branches repoId={repoId} status={status} onStatus={onStatus} setLoss={setLoss} conflicting={conflicting} />}
        {tab === "history" && <History repoId={repoId} status={status} />}
      </div>
      <LossDialog request={loss} onClose={() => setLoss(null)} />
    </section>
  );
}

interface RowAction {
  label: string;
  action: string;
  run: () => void | Promise<void>;
}

function FileList({
  title,
  kind,
  files,
  opened,
  onOpen,
  bulk,
  actions,
}: {
  title: string;
  kind: "staged" | "unstaged";
  files: GitFile[];
  opened: GitPanelProps["opened"];
  onOpen: GitPanelProps["onOpen"];
  bulk: RowAction | Omit<RowAction, "action">;
  actions: (f: GitFile) => RowAction[];
}) {
  if (files.length === 0) return null;
  return (
    <div className={styles.fileGroup} data-list={kind}>
      <div className={styles.groupHead}>
        <h3>
          {title} <span className={styles.muted}>{files.length}</span>
        </h3>
        <Button size="sm" variant="quiet" onClick={() => void bulk.run()} data-bulk={kind}>
          {bulk.label}
        </Button>
      </div>
      <ul className={styles.files}>
        {files.map((f) => (
          <li key={f.path} className={styles.fileRow} data-file={f.path} aria-current={opened?.file === f.path && opened.staged === (kind === "staged") ? "true" : undefined}>
            <button type="button" className={styles.fileOpen} onClick={() => onOpen(f.path, kind === "staged")} title={f.path}>
              <span className={styles.changeMark} data-change={f.change} aria-label={f.change}>
                {CHANGE_MARK[f.change]}
              </span>
              <span className={styles.filePath}>{f.path}</span>
              <span className={styles.plus}>+{f.additions}</span>
              <span className={styles.minus}>−{f.deletions}</span>
            </button>
            {actions(f).map((a) => (
              <Button key={a.action} size="sm" variant={a.action === "discard" ? "quiet" : "plain"} onClick={() => void a.run()} data-action={a.action}>
                {a.label}
              </Button>
            ))}
          </li>
        ))}
      </ul>
    </div>
  );
}

interface SectionProps {
  repoId: string;
  status: GitStatus | null;
  onStatus: (s: GitStatus) => void;
  setLoss: (r: LossRequest) => void;
  conflicting: (key: FailureKey, fn: () => Promise<GitStatus>) => Promise<GitStatus | undefined>;
}

function Stashes({ repoId, status, onStatus, setLoss, conflicting }: SectionProps) {
  const t = useTranslations("app.code.git");
  const { git } = useFactory();
  const { run } = useRunner();
  const [list, setList] = useState<Stash[]>([]);
  const load = async () => setList((await run("stash", () => git.stashes(repoId))) ?? []);
  useEffect(() => {
    let live = true;
    run("stash", () => git.stashes(repoId)).then((l) => live && setList(l ?? []));
    return () => {
      live = false;
    };
  }, [git, repoId, run, status]);
  return (
    <div className={styles.fileGroup} data-stashes>
      <div className={styles.groupHead}>
        <h3>{t("stashes")}</h3>
        <Button size="sm" variant="quiet" disabled={!status?.files.length} onClick={async () => {
          await run("stash", () => git.stash(repoId));
          const s = await run("status", () => git.status(repoId));
          if (s) onStatus(s);
        }}>
          {t("stashChanges")}
        </Button>
      </div>
      {list.length === 0 ? (
        <p className={styles.muted}>{t("noStashes")}</p>
      ) : (
        <ul className={styles.files}>
          {list.map((s) => (
            <li key={s.index} className={styles.fileRow}>
              <span className={styles.filePath}>{s.message}</span>
              <Button size="sm" onClick={() => void conflicting("stash", () => git.applyStash(repoId, s.index))}>
                {t("apply")}
              </Button>
              <Button size="sm" variant="quiet" onClick={() => setLoss({ title: t("dropTitle"), items: [s.message], confirmLabel: t("drop"), run: async () => {
                await run("stash", () => git.dropStash(repoId, s.index));
                await load();
              } })}>
                {t("drop")}
              </Button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function Branches({ repoId, status, setLoss, conflicting }: SectionProps) {
  const t = useTranslations("app.code.git");
  const { git } = useFactory();
  const { run } = useRunner();
  const [list, setList] = useState<Branch[]>([]);
  const load = async () => setList((await run("branch", () => git.branches(repoId))) ?? []);
  useEffect(() => {
    let live = true;
    run("branch", () => git.branches(repoId)).then((l) => live && setList(l ?? []));
    return () => {
      live = false;
    };
  }, [git, repoId, run, status?.branch]);
  const act = (fn: () => Promise<GitStatus>) => void conflicting("branch", fn);
  return (
    <ul className={styles.files} data-branches>
      {list.map((b) => (
        <li key={`${b.remote}:${b.name}`} className={styles.branchRow} data-branch-row={b.name}>
          <span className={styles.branchName} title={b.name}>
            {b.name}
          </span>
          {b.unmerged > 0 && <span className={styles.muted}>{t("unmerged", { count: b.unmerged })}</span>}
          {b.current ? (
            <span className={styles.badge}>{t("current")}</span>
          ) : (
            <span className={styles.branchActions}>
              <Button size="sm" onClick={() => act(() => git.checkout(repoId, b.remote ? b.name.replace(/^[^/]+\//, "") : b.name))} data-branch-action="switch">
                {t("switch")}
              </Button>
              <Button size="sm" variant="quiet" onClick={() => act(() => git.merge(repoId, b.name))} data-branch-action="merge">
                {t("merge")}
              </Button>
              <Button size="sm" variant="quiet" onClick={() => act(() => git.rebase(repoId, b.name))} data-branch-action="rebase">
                {t("rebase")}
              </Button>
              {!b.remote && (
                <Button
                  size="sm"
                  variant="quiet"
                  data-branch-action="delete"
                  onClick={() =>
                    setLoss({
                      title: t("deleteTitle", { branch: b.name }),
                      items: b.unmerged > 0 ? [t("unmerged", { count: b.unmerged })] : [b.name],
                      confirmLabel: t("delete"),
                      run: async () => {
                        await run("branch", () => git.deleteBranch(repoId, b.name, true));
                        await load();
                      },
                    })
                  }
                >
                  {t("delete")}
                </Button>
              )}
            </span>
          )}
        </li>
      ))}
    </ul>
  );
}

function History({ repoId, status }: { repoId: string; status: GitStatus | null }) {
  const t = useTranslations("app.code.git");
  const { git } = useFactory();
  const { run } = useRunner();
  const [list, setList] = useState<Commit[] | null>(null);
  useEffect(() => {
    let live = true;
    void run("log", () => git.log(repoId, { limit: 50 })).then((l) => live && setList(l ?? []));
    return () => {
      live = false;
    };
  }, [git, repoId, run, status?.branch, status?.ahead]);
  if (list && list.length === 0) return <p className={styles.muted}>{t("noCommits")}</p>;
  return (
    <ol className={styles.files} data-history>
      {(list ?? []).map((c) => (
        <li key={c.sha} className={styles.commit}>
          <code className={styles.sha}>{c.sha.slice(0, 7)}</code>
          <span className={styles.filePath}>{c.subject}</span>
          <span className={styles.muted}>
            {c.author} · {new Date(c.time * 1000).toLocaleString()}
          </span>
        </li>
      ))}
    </ol>
  );
}

/** Where a repository without a remote is published: the address of a repository on a code host
 *  (or a folder here); what was typed stays until it is added or the form is closed. */
function PublishForm({ branch, busy, onPublish, onCancel }: { branch: string; busy: boolean; onPublish: (url: string) => Promise<boolean>; onCancel: () => void }) {
  const t = useTranslations("app.code.git.publish");
  const [url, setUrl] = useState("");
  const [wrong, setWrong] = useState(false);
  const submit = () => {
    if (!isRemoteAddress(url)) return setWrong(true);
    void onPublish(url);
  };
  return (
    <form
      className={styles.publish}
      aria-label={t("title")}
      data-publish-form
      onSubmit={(e) => {
        e.preventDefault();
        submit();
      }}
    >
      <strong>{t("title")}</strong>
      <p className={styles.muted}>{t("lead", { branch })}</p>
      <TextInput
        value={url}
        onChange={(e) => {
          setUrl(e.target.value);
          setWrong(false);
        }}
        placeholder={t("placeholder")}
        aria-label={t("address")}
        aria-invalid={wrong || undefined}
        autoFocus
        data-remote-url
      />
      {wrong && (
        <p className={styles.error} role="alert" data-remote-wrong>
          {t("wrong")}
        </p>
      )}
      <div className={styles.syncRow}>
        <Button size="sm" variant="primary" type="submit" disabled={busy || !url.trim()} data-remote-add>
          {t("add")}
        </Button>
        <Button size="sm" variant="quiet" onClick={onCancel}>
          {t("cancel")}
        </Button>
      </div>
    </form>
  );
}
