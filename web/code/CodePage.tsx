// The coding workbench at /app/code as far as it goes yet: a project's repository with its Git
// panel beside the diff of the file picked there.

import { useEffect, useState } from "react";
import { useTranslations } from "../core/i18n/provider";
import { useRouter, useSearchParams } from "../core/router/router";
import { useApp } from "../core/session/context";
import { Button } from "../kit/Button";
import { TextInput } from "../kit/controls";
import { EmptyState, LoadingSpinner, Notice } from "../kit/states";
import { DiffPane } from "./DiffPane";
import { bridgeErrorText, NO_COMPUTER_TEXT } from "./errors";
import { useFactory } from "./FactoryProvider";
import { GitPanel } from "./GitPanel";
import type { GitStatus, Project } from "./model";
import { setPendingProject } from "./pending";
import { useRunner } from "./useRunner";
import styles from "./code.module.css";

export default function CodePage() {
  const t = useTranslations("app.code.page");
  const { projects } = useFactory();
  const query = useSearchParams();
  const router = useRouter();
  const wanted = query.get("project");

  if (projects === null)
    return (
      <div className={styles.center} data-page="code" data-state="loading" role="status">
        <LoadingSpinner />
        <span>{t("loading")}</span>
      </div>
    );
  if (projects.length === 0) return <AddProject />;
  const project = wanted ? projects.find((p) => p.id === wanted) : projects[0];
  if (!project)
    return (
      <div className={styles.center} data-page="code" data-state="unknown">
        <EmptyState title={t("unknown")} action={<Button onClick={() => router.push("/app")}>{t("startChat")}</Button>} />
      </div>
    );
  return <Workbench key={project.id} project={project} />;
}

function AddProject() {
  const t = useTranslations("app.code.page");
  const { addPaths } = useFactory();
  const { toast } = useApp();
  const [path, setPath] = useState("");
  const [busy, setBusy] = useState(false);
  const add = async () => {
    setBusy(true);
    try {
      if (await addPaths([path])) toast(t("added"), "success");
    } catch (err) {
      toast(bridgeErrorText(err, t("addFailed")), "error", { ms: 12_000 });
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className={styles.center} data-page="code" data-state="empty">
      <EmptyState title={t("noProjects")}>
        <p>{t("noProjectsBody")}</p>
        <form
          className={styles.addRow}
          onSubmit={(e) => {
            e.preventDefault();
            void add();
          }}
        >
          <TextInput value={path} onChange={(e) => setPath(e.target.value)} placeholder={t("folderPath")} aria-label={t("folderPath")} data-add-path />
          <Button type="submit" variant="primary" disabled={busy || !path.trim()}>
            {t("add")}
          </Button>
        </form>
      </EmptyState>
    </div>
  );
}

function Workbench({ project }: { project: Project }) {
  const t = useTranslations("app.code.page");
  const { computer } = useFactory();
  const router = useRouter();
  const gitRepos = project.repos.filter((r) => r.vcs === "git");
  const [repoId, setRepoId] = useState(gitRepos[0]?.id ?? null);
  const cloud = project.computerId === "cloud";

  const newChat = () => {
    setPendingProject({ projectId: project.id, repoId });
    router.push("/app");
  };

  return (
    <div className={styles.workbench} data-page="code" data-project={project.id}>
      <header className={styles.head}>
        <span className={styles.emoji} aria-hidden="true">
          {project.emoji}
        </span>
        <h1 className={styles.title}>{project.name}</h1>
        {gitRepos.length > 1 && (
          <select className={styles.select} aria-label={t("repo")} value={repoId ?? ""} onChange={(e) => setRepoId(e.target.value)}>
            {gitRepos.map((r) => (
              <option key={r.id} value={r.id}>
                {r.name}
              </option>
            ))}
          </select>
        )}
        <span className={styles.spacer} />
        <Button onClick={newChat}>{t("newChat")}</Button>
      </header>
      {!computer && !cloud ? <Notice tone="warning">{NO_COMPUTER_TEXT}</Notice> : repoId && <RepoView key={repoId} repoId={repoId} />}
    </div>
  );
}

/** One repository: the diff of the picked file beside the Git panel. */
function RepoView({ repoId }: { repoId: string }) {
  const t = useTranslations("app.code.page");
  const { git } = useFactory();
  const { run } = useRunner();
  const [status, setStatus] = useState<GitStatus | null>(null);
  const [version, setVersion] = useState(0);
  const [opened, setOpened] = useState<{ file: string; staged: boolean } | null>(null);

  // Every new status shows in the open diff too; a file no longer in its list closes it.
  const onStatus = (s: GitStatus) => {
    setStatus(s);
    setVersion((v) => v + 1);
    if (opened && !s.files.some((f) => f.path === opened.file && (opened.staged ? f.staged : f.unstaged))) setOpened(null);
  };
  const reload = async (fetch = false) => {
    const s = await run("status", () => git.status(repoId, fetch));
    if (s) onStatus(s);
  };
  useEffect(() => {
    let live = true;
    run("status", () => git.status(repoId)).then((s) => live && s && setStatus(s));
    return () => {
      live = false;
    };
  }, [git, repoId, run]);
  const open = (file: string, staged: boolean) => setOpened({ file, staged });

  return (
    <div className={styles.body}>
      <main className={styles.main}>
        {opened ? (
          <DiffPane key={`${opened.staged}:${opened.file}`} repoId={repoId} file={opened.file} staged={opened.staged} status={status} version={version} onStatus={onStatus} onOpen={open} onClose={() => setOpened(null)} />
        ) : (
          <p className={styles.muted}>{t("pickFile")}</p>
        )}
      </main>
      <aside className={styles.side}>
        <GitPanel repoId={repoId} status={status} onStatus={onStatus} reload={reload} opened={opened} onOpen={open} />
      </aside>
    </div>
  );
}
