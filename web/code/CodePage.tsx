// The coding workbench at /app/code: a project's overview (runner, meters, Git summary, recent
// chats), the diff of a picked file, and the Git panel or the file tree beside them.

import { useCallback, useEffect, useMemo, useState, type ReactNode } from "react";
import { useTranslations } from "../core/i18n/provider";
import { isPlainObject } from "../core/guards";
import { useRouter, useSearchParams } from "../core/router/router";
import { Button, IconButton } from "../kit/Button";
import { EmptyState, ErrorNotice, LoadingSpinner, Notice } from "../kit/states";
import { AddProjectDialog } from "./add/AddProjectDialog";
import { AgentCards } from "./AgentCards";
import { useAgentsController } from "./agentsController";
import { CodeRunner } from "./CodeRunner";
import { CommandPalette } from "./CommandPalette";
import { useOwnPalette } from "./AppPalette";
import { DiffPane } from "./DiffPane";
import { NO_COMPUTER_TEXT } from "./errors";
import { useFactory } from "./FactoryProvider";
import { GitPanel } from "./GitPanel";
import { Meters } from "./Meters";
import type { GitStatus, Project } from "./model";
import type { PaletteItem } from "./palette";
import { setPendingProject } from "./pending";
import { ProjectApprovals, ProjectMemory, ProjectScripts } from "./ProjectExtras";
import { ProjectSettings } from "./ProjectSettings";
import { ProjectsList } from "./ProjectsList";
import { inTextField, shortcutOf } from "./shortcuts";
import { useAgentsApi } from "./useAgentsApi";
import { useRunner } from "./useRunner";
import styles from "./code.module.css";

const codeHref = (projectId: string, extra = "") => `/app/code?project=${encodeURIComponent(projectId)}${extra}`;

export default function CodePage() {
  const t = useTranslations("app.code.page");
  const { projects, error, refresh } = useFactory();
  const query = useSearchParams();
  const router = useRouter();
  const wanted = query.get("project");
  const adding = query.get("add") === "1";

  // Without a project the first is chosen, keeping a request to add one.
  useEffect(() => {
    if (!wanted && projects && projects.length > 0) router.replace(codeHref(projects[0]!.id, adding ? "&add=1" : ""));
  }, [wanted, projects, adding, router]);

  if (projects === null)
    return (
      <div className={styles.center} data-page="code" data-state="loading" role="status">
        <LoadingSpinner />
        <span>{t("loading")}</span>
      </div>
    );
  // A failed read is not an empty list: "No projects yet" would send the user to add one again.
  // Both keep the add dialog where it is, so a refresh that fails meanwhile loses nothing typed in it.
  if (projects.length === 0)
    return (
      <div className={styles.center} data-page="code" data-state={error ? "error" : "empty"}>
        <ProjectsList activeId={null} onAdd={() => router.push("/app/code?add=1")} />
        {error ? (
          <ErrorNotice text={t("loadFailed")} onRetry={() => void refresh()} />
        ) : (
          <EmptyState title={t("noProjects")} action={<Button variant="primary" onClick={() => router.push("/app/code?add=1")} data-add-open>{t("addFolder")}</Button>}>
            <p>{t("noProjectsBody")}</p>
          </EmptyState>
        )}
        <AddProjectDialog open={adding} onClose={() => router.replace("/app/code")} />
      </div>
    );
  const project = wanted ? projects.find((p) => p.id === wanted) : projects[0];
  if (!project)
    return (
      <div className={styles.center} data-page="code" data-state="unknown">
        <EmptyState title={t("unknown")} action={<Button onClick={() => router.push("/app")}>{t("startChat")}</Button>} />
      </div>
    );
  return <Workbench key={project.id} project={project} />;
}

type Side = "git" | "files";
/** What a narrow window shows: the overview (or the open file) or one of the side panels. */
type NarrowView = "overview" | Side;
type Opened = { kind: "diff"; file: string; staged: boolean } | { kind: "file"; file: string };

function Workbench({ project }: { project: Project }) {
  const t = useTranslations("app.code.page");
  const { computer, git, projects, rows } = useFactory();
  const { run } = useRunner();
  const router = useRouter();
  const query = useSearchParams();
  const gitRepos = project.repos.filter((r) => r.vcs === "git");
  const [repoId, setRepoId] = useState(gitRepos[0]?.id ?? project.repos[0]?.id ?? null);
  const [status, setStatus] = useState<GitStatus | null>(null);
  const [version, setVersion] = useState(0);
  const [opened, setOpened] = useState<Opened | null>(null);
  const [tab, setTab] = useState<"overview" | "open">("overview");
  const [side, setSide] = useState<Side>("git");
  const [sideShown, setSideShown] = useState(true);
  const [narrow, setNarrow] = useState<NarrowView>("overview");
  const [palette, setPalette] = useState(false);
  const addAsked = query.get("add") === "1";
  // "new": a project of its own (the sidebar's add, add=1); "here": a folder for this project.
  const [addOpen, setAddOpen] = useState<"new" | "here" | null>(addAsked ? "new" : null);
  // A later "add=1" (Ctrl+O on the workbench) opens the dialog again.
  const [askedBefore, setAskedBefore] = useState(addAsked);
  if (askedBefore !== addAsked) {
    setAskedBefore(addAsked);
    if (addAsked) setAddOpen("new");
  }
  const [addedShown, setAddedShown] = useState(query.get("added") === "1");
  const cloud = project.computerId === "cloud";
  const reachable = computer || cloud;
  const isGit = gitRepos.some((r) => r.id === repoId);

  const onStatus = useCallback((s: GitStatus) => {
    setStatus(s);
    setVersion((v) => v + 1);
    setOpened((o) => (o?.kind === "diff" && !s.files.some((f) => f.path === o.file && (o.staged ? f.staged : f.unstaged)) ? null : o));
  }, [setStatus, setVersion, setOpened]);
  const reload = useCallback(
    async (fetch = false) => {
      if (!repoId || !isGit) return;
      const s = await run("status", () => git.status(repoId, fetch));
      if (s) onStatus(s);
    },
    [git, repoId, isGit, run, onStatus],
  );
  useEffect(() => {
    if (!reachable || !repoId || !isGit) return;
    let live = true;
    run("status", () => git.status(repoId)).then((s) => live && s && setStatus(s));
    return () => {
      live = false;
    };
  }, [git, repoId, isGit, reachable, run]);

  const newChat = useCallback(() => {
    setPendingProject({ projectId: project.id, repoId });
    router.push("/app");
  }, [project.id, repoId, router]);
  const open = (o: Opened) => {
    setOpened(o);
    setTab("open");
    setNarrow("overview");
  };
  const showSide = useCallback((s: Side) => {
    setSide(s);
    setSideShown(true);
    setNarrow(s);
  }, [setSide, setSideShown, setNarrow]);

  useOwnPalette();
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const name = shortcutOf(e);
      if (!name || e.defaultPrevented) return;
      // Plain letters belong to the diff viewer, and never to a field being typed in.
      if (name === "nextFile" || name === "prevFile" || name === "split" || name === "commit") return;
      if (inTextField(e.target) && name !== "palette") return;
      e.preventDefault();
      if (name === "palette") setPalette((p) => !p);
      else if (name === "newChat") newChat();
      else if (name === "git") showSide("git");
      else if (name === "files") showSide("files");
      else if (name === "togglePanel") setSideShown((v) => !v);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [newChat, showSide]);

  const items = useMemo((): PaletteItem[] => {
    const list: PaletteItem[] = [
      { id: "action:new-chat", group: "action", label: t("newChat"), run: newChat },
      { id: "action:git", group: "action", label: t("showGit"), run: () => showSide("git") },
      { id: "action:files", group: "action", label: t("showFiles"), run: () => showSide("files") },
      { id: "action:add", group: "action", label: t("addFolder"), run: () => setAddOpen("here") },
      { id: "page:chat", group: "page", label: t("pageChat"), run: () => router.push("/app") },
      { id: "page:settings", group: "page", label: t("pageSettings"), run: () => router.push("/app/settings") },
    ];
    for (const p of projects ?? []) list.push({ id: `project:${p.id}`, group: "project", label: `${p.emoji} ${p.name}`, run: () => router.push(codeHref(p.id)) });
    for (const r of rows[project.id] ?? [])
      list.push({ id: `chat:${r.chat.sessionId}`, group: "chat", label: r.chat.title || t("untitled"), run: () => router.push(`/app?s=${encodeURIComponent(r.chat.sessionId)}`) });
    if (status?.branch) list.push({ id: `branch:${status.branch}`, group: "branch", label: status.branch, hint: t("currentBranch"), run: () => showSide("git") });
    for (const f of status?.files ?? [])
      list.push({ id: `file:${f.path}:${f.staged}`, group: "file", label: f.path, run: () => open({ kind: "diff", file: f.path, staged: f.staged && !f.unstaged }) });
    return list;
  }, [t, newChat, showSide, projects, rows, project.id, status, router]);

  const openName = opened ? (opened.file.split("/").pop() ?? opened.file) : null;
  return (
    <div className={styles.workbench} data-page="code" data-project={project.id} data-narrow-view={narrow} data-side-shown={sideShown}>
      <header className={styles.head}>
        <span className={styles.emoji} aria-hidden="true">
          {project.emoji}
        </span>
        <h1 className={styles.title}>{project.name}</h1>
        {project.repos.length > 1 && (
          <select className={styles.select} aria-label={t("repo")} value={repoId ?? ""} onChange={(e) => setRepoId(e.target.value)}>
            {project.repos.map((r) => (
              <option key={r.id} value={r.id}>
                {r.name}
              </option>
            ))}
          </select>
        )}
        <div className={styles.headTabs} role="tablist" aria-label={t("views")}>
          <button type="button" role="tab" className={styles.tab} aria-selected={tab === "overview"} onClick={() => setTab("overview")} data-tab="overview">
            {t("overview")}
          </button>
          {opened && (
            <button type="button" role="tab" className={styles.tab} aria-selected={tab === "open"} onClick={() => setTab("open")} data-tab="open">
              {openName}
            </button>
          )}
        </div>
        <span className={styles.spacer} />
        <IconButton label={t("palette")} onClick={() => setPalette(true)} data-open-palette>
          <span aria-hidden="true">⌘K</span>
        </IconButton>
        <Button onClick={newChat}>{t("newChat")}</Button>
      </header>
      {addedShown && (
        <Notice tone="success" className={styles.addedNotice} action={<Button size="sm" variant="quiet" onClick={() => setAddedShown(false)}>{t("dismiss")}</Button>}>
          <span data-added>{t("added")}</span>
        </Notice>
      )}
      {/* Without the computer only what needs it says so: the overview, the project's settings and
          a run already going stay. */}
      <div className={styles.body} data-has-side={sideShown}>
          <main className={styles.main}>
            {tab === "open" && opened && repoId && !reachable ? (
              <Notice tone="warning">
                <span data-no-computer>{NO_COMPUTER_TEXT}</span>
              </Notice>
            ) : tab === "open" && opened && repoId ? (
              opened.kind === "diff" ? (
                <DiffPane
                  key={`${opened.staged}:${opened.file}`}
                  repoId={repoId}
                  file={opened.file}
                  staged={opened.staged}
                  status={status}
                  version={version}
                  onStatus={onStatus}
                  onOpen={(file, staged) => open({ kind: "diff", file, staged })}
                  onClose={() => {
                    setOpened(null);
                    setTab("overview");
                  }}
                />
              ) : (
                <FileView key={opened.file} repoId={repoId} file={opened.file} />
              )
            ) : (
              <Overview project={project} status={status} isGit={isGit} onGit={() => showSide("git")} onChanged={() => void reload()} repoId={repoId} />
            )}
          </main>
          {sideShown && (
            <aside className={styles.side}>
              <div className={styles.sideTabs} role="tablist" aria-label={t("panels")}>
                <button type="button" role="tab" className={styles.tab} aria-selected={side === "git"} onClick={() => showSide("git")} data-side-tab="git">
                  {t("git")}
                </button>
                <button type="button" role="tab" className={styles.tab} aria-selected={side === "files"} onClick={() => showSide("files")} data-side-tab="files">
                  {t("files")}
                </button>
              </div>
              {!reachable ? (
                <Notice tone="warning">
                  <span data-no-computer>{NO_COMPUTER_TEXT}</span>
                </Notice>
              ) : side === "git" && repoId && isGit ? (
                <GitPanel
                  repoId={repoId}
                  status={status}
                  onStatus={onStatus}
                  reload={reload}
                  opened={opened?.kind === "diff" ? opened : null}
                  onOpen={(file, staged) => open({ kind: "diff", file, staged })}
                />
              ) : side === "files" && repoId ? (
                <FileTree repoId={repoId} onOpen={(file) => open({ kind: "file", file })} />
              ) : (
                <p className={styles.muted}>{t("notGit")}</p>
              )}
            </aside>
          )}
      </div>
      <nav className={styles.bottomNav} aria-label={t("views")}>
        {(["overview", "git", "files"] as const).map((v) => (
          <button
            key={v}
            type="button"
            className={styles.bottomTab}
            aria-current={narrow === v ? "page" : undefined}
            onClick={() => (v === "overview" ? setNarrow("overview") : showSide(v))}
            data-bottom={v}
          >
            {t(v)}
          </button>
        ))}
      </nav>
      <CommandPalette open={palette} onClose={() => setPalette(false)} items={items} />
      <ProjectsList activeId={project.id} onAdd={() => setAddOpen("new")} />
      <AddProjectDialog open={addOpen !== null} project={addOpen === "here" ? project : null} onClose={() => setAddOpen(null)} />
    </div>
  );
}

function Overview({ project, repoId, status, isGit, onGit, onChanged }: { project: Project; repoId: string | null; status: GitStatus | null; isGit: boolean; onGit: () => void; onChanged: () => void }) {
  const t = useTranslations("app.code.page");
  const { rows, computer } = useFactory();
  const router = useRouter();
  const recent = [...(rows[project.id] ?? [])].sort((a, b) => (b.chat.lastActive ?? "").localeCompare(a.chat.lastActive ?? "")).slice(0, 5);
  return (
    <div className={styles.overview} data-overview>
      <CodeRunner project={project} repoId={repoId} onChanged={onChanged} />
      <Meters />
      <AgentsSection key={computer ? "bridge" : "service"} />
      <ProjectSettings project={project} />
      <ProjectMemory project={project} />
      <ProjectApprovals project={project} />
      <ProjectScripts project={project} repoId={repoId} />
      {isGit && status && (
        <section className={styles.card} aria-labelledby="git-summary-title" data-git-summary>
          <h2 id="git-summary-title" className={styles.cardTitle}>
            {t("git")}
          </h2>
          <p className={styles.summaryLine}>
            <span data-summary-branch>{status.branch ?? t("detached")}</span>
            <span className={styles.muted}>{t("changed", { count: status.files.length })}</span>
            {(status.ahead > 0 || status.behind > 0) && <span className={styles.muted}>{t("aheadBehind", { ahead: status.ahead, behind: status.behind })}</span>}
            <span className={styles.spacer} />
            <Button size="sm" onClick={onGit}>
              {t("openGit")}
            </Button>
          </p>
        </section>
      )}
      {recent.length > 0 && (
        <section className={styles.card} aria-labelledby="recent-title">
          <h2 id="recent-title" className={styles.cardTitle}>
            {t("recent")}
          </h2>
          <ul className={styles.recent}>
            {recent.map((r) => (
              <li key={r.chat.sessionId}>
                <button type="button" className={styles.linkButton} onClick={() => router.push(`/app?s=${encodeURIComponent(r.chat.sessionId)}`)}>
                  {r.chat.title || t("untitled")}
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}
    </div>
  );
}

/** The coding agents of this computer: sign-in, keys, tests and usage. */
function AgentsSection() {
  const t = useTranslations("app.code.agents");
  const api = useAgentsApi();
  const { controller, state } = useAgentsController(api);
  return (
    <section className={styles.card} aria-labelledby="agents-title" data-agents>
      <h2 id="agents-title" className={styles.cardTitle}>
        {t("title")}
      </h2>
      <AgentCards controller={controller} state={state} />
    </section>
  );
}

interface Entry {
  name: string;
  path: string;
  dir: boolean;
}

const entriesOf = (answer: unknown): Entry[] =>
  (isPlainObject(answer) && Array.isArray(answer.entries) ? answer.entries : []).flatMap((e): Entry[] =>
    isPlainObject(e) && typeof e.name === "string" && typeof e.path === "string" ? [{ name: e.name, path: e.path, dir: e.dir === true }] : [],
  );

/** The repository's folders, each read when first opened. */
function FileTree({ repoId, onOpen }: { repoId: string; onOpen: (file: string) => void }) {
  const t = useTranslations("app.code.page");
  const { git } = useFactory();
  const { run } = useRunner();
  const [dirs, setDirs] = useState<Record<string, Entry[]>>({});
  const [openDirs, setOpenDirs] = useState<Set<string>>(new Set([""]));
  const read = (dir: string) =>
    run("status", () => git.tree(repoId, dir)).then((a) => {
      if (a !== undefined) setDirs((d) => ({ ...d, [dir]: entriesOf(a) }));
    });
  useEffect(() => {
    let live = true;
    run("status", () => git.tree(repoId, "")).then((a) => {
      if (live && a !== undefined) setDirs({ "": entriesOf(a) });
    });
    return () => {
      live = false;
    };
  }, [git, repoId, run]);
  const toggle = (dir: string) => {
    setOpenDirs((s) => {
      const next = new Set(s);
      if (next.has(dir)) next.delete(dir);
      else {
        next.add(dir);
        if (!dirs[dir]) void read(dir);
      }
      return next;
    });
  };
  const level = (dir: string, depth: number): ReactNode => (
    <ul className={styles.tree} role={depth === 0 ? "tree" : "group"} aria-label={depth === 0 ? t("files") : undefined}>
      {(dirs[dir] ?? []).map((e) => (
        <li key={e.path} role="treeitem" aria-expanded={e.dir ? openDirs.has(e.path) : undefined}>
          <button type="button" className={styles.treeItem} onClick={() => (e.dir ? toggle(e.path) : onOpen(e.path))} data-tree-path={e.path}>
            <span aria-hidden="true">{e.dir ? (openDirs.has(e.path) ? "▾" : "▸") : "·"}</span> {e.name}
          </button>
          {e.dir && openDirs.has(e.path) && level(e.path, depth + 1)}
        </li>
      ))}
    </ul>
  );
  return (
    <div className={styles.panel} data-files-panel>
      {dirs[""] ? level("", 0) : <LoadingSpinner />}
    </div>
  );
}

/** A file of the repository as it is on disk. */
function FileView({ repoId, file }: { repoId: string; file: string }) {
  const t = useTranslations("app.code.page");
  const { git } = useFactory();
  const { run } = useRunner();
  const [text, setText] = useState<string | null>(null);
  const [binary, setBinary] = useState(false);
  useEffect(() => {
    let live = true;
    run("diff", () => git.readFile(repoId, file)).then((a) => {
      if (!live || !isPlainObject(a)) return;
      setBinary(a.binary === true);
      setText(typeof a.text === "string" ? a.text : "");
    });
    return () => {
      live = false;
    };
  }, [git, repoId, file, run]);
  return (
    <div className={styles.fileView} data-file-view={file}>
      <div className={styles.diffHead}>
        <strong>{file}</strong>
      </div>
      {text === null ? <LoadingSpinner /> : binary ? <p className={styles.muted}>{t("binary")}</p> : <pre className={styles.fileText}>{text}</pre>}
    </div>
  );
}
