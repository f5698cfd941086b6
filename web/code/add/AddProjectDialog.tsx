// "Add a project": one dialog whose first view reads what the user types or pastes (a folder, a
// GitHub link, a recent folder, their GitHub repositories), with views to check a folder, browse
// the computer's folders, clone a repository and start a new folder.

import { useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { Button } from "../../kit/Button";
import { TextInput } from "../../kit/controls";
import { Modal } from "../../kit/Modal";
import { ErrorNotice, LoadingSpinner, Notice } from "../../kit/states";
import { bridgeErrorText } from "../errors";
import type { Project } from "../model";
import { folderName, isValidFolderName, joinPath, parseFolderInput, recentMatches, resolveFolder, type Resolved } from "./folders";
import { codeOf, useAddApi, type AddApi, type Browsed, type GithubRepo, type GithubStatus, type Inspected } from "./useAddApi";
import styles from "./add.module.css";

type View =
  | { kind: "search" }
  | { kind: "folder"; paths: string[]; current: string }
  | { kind: "browse" }
  | { kind: "clone"; url: string; name: string }
  | { kind: "new" };

const REPOS_WAIT_MS = 180;
const BROWSE_WAIT_MS = 160;

export function AddProjectDialog({ open, onClose, project }: { open: boolean; onClose: () => void; project?: Project | null }) {
  const t = useTranslations("app.code.add");
  return (
    <Modal open={open} onClose={onClose} title={t("title")} size="md" className={styles.dialog}>
      {open && <AddBody onClose={onClose} project={project ?? null} />}
    </Modal>
  );
}

function AddBody({ onClose, project }: { onClose: () => void; project: Project | null }) {
  const api = useAddApi();
  const [view, setView] = useState<View>({ kind: "search" });
  const done = (p: Project | null) => {
    if (!p) return;
    onClose();
    api.onDone(p);
  };
  const back = () => setView({ kind: "search" });
  const openPath = (path: string) => setView({ kind: "folder", paths: [], current: path });
  switch (view.kind) {
    case "search":
      return <SearchView api={api} onPath={openPath} onClone={(url, name) => setView({ kind: "clone", url, name })} onBrowse={() => setView({ kind: "browse" })} onNew={() => setView({ kind: "new" })} />;
    case "folder":
      return <FolderView key={view.current} api={api} project={project} path={view.current} collected={view.paths} onBack={back} onDone={done} onAnother={() => setView({ kind: "browse" })} onCollect={(paths) => setView({ kind: "folder", paths, current: view.current })} />;
    case "browse":
      return <BrowseView api={api} onBack={back} onUse={openPath} />;
    case "clone":
      return <CloneView api={api} url={view.url} name={view.name} onBack={back} onDone={done} onOpenInstead={openPath} />;
    case "new":
      return <NewView api={api} onBack={back} onDone={done} onOpenInstead={openPath} />;
  }
}

function Row({ children, onClick, hint, attr }: { children: ReactNode; onClick: () => void; hint?: ReactNode; attr: string }) {
  return (
    <li>
      <button type="button" className={styles.row} onClick={onClick} data-add-row={attr}>
        <span className={styles.rowLabel}>{children}</span>
        {hint && <span className={styles.hint}>{hint}</span>}
      </button>
    </li>
  );
}

function Failure({ err, onRetry }: { err: unknown; onRetry?: () => void }) {
  const t = useTranslations("app.code.add");
  return <ErrorNotice text={bridgeErrorText(err, t("failed"))} onRetry={onRetry} />;
}

function SearchView({ api, onPath, onClone, onBrowse, onNew }: { api: AddApi; onPath: (p: string) => void; onClone: (url: string, name: string) => void; onBrowse: () => void; onNew: () => void }) {
  const t = useTranslations("app.code.add");
  const [text, setText] = useState("");
  const [github, setGithub] = useState<GithubStatus | null>(null);
  const [connecting, setConnecting] = useState<AbortController | null>(null);
  const [connectFailed, setConnectFailed] = useState(false);
  const [repos, setRepos] = useState<{ q: string; list: GithubRepo[] | null; error: boolean }>({ q: "", list: null, error: false });
  const [tries, setTries] = useState(0);
  const [dropped, setDropped] = useState(false);
  const parsed = parseFolderInput(text);
  const query = parsed.kind === "empty" || parsed.kind === "invalid" ? text.trim() : "";

  useEffect(() => {
    let live = true;
    api.github.status().then(
      (s) => live && setGithub(s),
      () => live && setGithub({ connected: false, reauth: false }),
    );
    return () => {
      live = false;
    };
  }, [api.github]);

  // Leaving the dialog stops waiting for GitHub's sign-in.
  useEffect(() => () => connecting?.abort(), [connecting]);
  const connect = () => {
    const stop = new AbortController();
    setConnecting(stop);
    setConnectFailed(false);
    api.github.connect(stop.signal).then(
      (s) => {
        if (stop.signal.aborted) return;
        setConnecting(null);
        setGithub(s);
      },
      () => {
        if (stop.signal.aborted) return;
        setConnecting(null);
        setConnectFailed(true);
      },
    );
  };

  // The repositories are asked for once typing has rested.
  useEffect(() => {
    if (!github?.connected) return;
    let live = true;
    const timer = setTimeout(() => {
      api.github.repos(query).then(
        (list) => live && setRepos({ q: query, list, error: false }),
        () => live && setRepos({ q: query, list: null, error: true }),
      );
    }, REPOS_WAIT_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [github, query, api.github, tries]);

  const recent = recentMatches(api.recent, parsed.kind === "path" ? "" : query);
  const pick = api.pickFolder;
  const choose = async () => {
    if (pick) {
      const path = await pick().catch(() => null);
      if (path) onPath(path);
    } else onBrowse();
  };
  return (
    <div className={styles.view} data-add-view="search">
      <TextInput
        autoFocus
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          setDropped(false);
        }}
        onDrop={(e) => {
          const raw = e.dataTransfer.getData("text/uri-list") || e.dataTransfer.getData("text/plain");
          e.preventDefault();
          if (raw) setText(raw.split("\n")[0]!.trim());
          else setDropped(true);
        }}
        onKeyDown={(e) => {
          // Enter takes what was pasted: the folder opens, the link clones.
          if (e.key !== "Enter" || e.nativeEvent.isComposing) return;
          if (parsed.kind === "path") onPath(parsed.path);
          else if (parsed.kind === "github") onClone(parsed.url, parsed.name);
          else return;
          e.preventDefault();
        }}
        placeholder={t("searchPlaceholder")}
        aria-label={t("searchPlaceholder")}
        data-add-input
      />
      {parsed.kind === "other-host" && <Notice tone="warning">{t("otherHost", { host: parsed.host })}</Notice>}
      {parsed.kind === "invalid" && text.trim().length > 0 && !github?.connected && <Notice tone="warning">{t("invalid")}</Notice>}
      {dropped && <Notice tone="warning">{t("droppedNoPath")}</Notice>}
      <ul className={styles.rows} role="list">
        {parsed.kind === "path" && (
          <Row attr="open-path" onClick={() => onPath(parsed.path)}>
            {t("openPath", { path: parsed.path })}
          </Row>
        )}
        {parsed.kind === "github" && (
          <Row attr="clone-link" onClick={() => onClone(parsed.url, parsed.name)}>
            {t("cloneFrom", { name: `${parsed.owner}/${parsed.name}` })}
          </Row>
        )}
        {recent.map((p) => (
          <Row key={p} attr="recent" onClick={() => onPath(p)} hint={t("recent")}>
            {p}
          </Row>
        ))}
        <Row attr="choose" onClick={() => void choose()}>
          {t("choose")}
        </Row>
        {pick && (
          <Row attr="browse" onClick={onBrowse}>
            {t("browse")}
          </Row>
        )}
        <Row attr="new" onClick={onNew}>
          {t("newProject")}
        </Row>
        {/* GitHub answers late: its rows come last so the ones above never move under the pointer. */}
        {github?.connected &&
          repos.list
            ?.slice(0, 8)
            .map((r) => (
              <Row key={r.fullName} attr="repo" onClick={() => onClone(`https://github.com/${r.fullName}`, r.fullName.split("/").pop() ?? r.fullName)} hint={r.private ? t("private") : undefined}>
                {r.fullName}
              </Row>
            ))}
        {github && !github.connected && (
          <Row attr={connecting ? "github-connecting" : "github-connect"} onClick={connecting ? () => {} : connect} hint={connecting ? <><LoadingSpinner /> {t("connecting")}</> : t("connectFirst")}>
            {github.reauth ? t("reconnect") : t("connect")}
          </Row>
        )}
      </ul>
      {connectFailed && <ErrorNotice text={t("connectFailed")} onRetry={connect} />}
      {github?.connected && repos.error && <ErrorNotice text={t("reposFailed")} onRetry={() => setTries((n) => n + 1)} />}
      {parsed.kind === "invalid" && text.trim().length > 0 && github?.connected && repos.list?.length === 0 && <Notice tone="warning">{t("invalid")}</Notice>}
      <TargetSwitch api={api} />
    </div>
  );
}

function TargetSwitch({ api }: { api: AddApi }) {
  const t = useTranslations("app.code.add");
  if (!api.target.both) return <p className={styles.target}>{t("onCloud")}</p>;
  const cloud = api.target.kind === "cloud";
  return (
    <p className={styles.target} data-add-target={api.target.kind}>
      <span>{cloud ? t("onCloud") : t("onComputer", { computer: api.target.computerName })}</span>
      <Button size="sm" variant="quiet" onClick={() => api.setTarget(cloud ? "computer" : "cloud")}>
        {t("switch")}
      </Button>
    </p>
  );
}

function Back({ onBack }: { onBack: () => void }) {
  const t = useTranslations("app.code.add");
  return (
    <Button size="sm" variant="quiet" className={styles.back} onClick={onBack} data-add-back>
      {t("back")}
    </Button>
  );
}

function FolderView({ api, project, path, collected, onBack, onDone, onAnother, onCollect }: { api: AddApi; project: Project | null; path: string; collected: string[]; onBack: () => void; onDone: (p: Project | null) => void; onAnother: () => void; onCollect: (paths: string[]) => void }) {
  const t = useTranslations("app.code.add");
  const [found, setFound] = useState<{ info: Inspected | null; err: unknown }>({ info: null, err: null });
  const [tries, setTries] = useState(0);
  const [busy, setBusy] = useState(false);
  const [err, setErr] = useState<unknown>(null);
  useEffect(() => {
    let live = true;
    api.inspect(path).then(
      (info) => live && setFound({ info, err: null }),
      (e: unknown) => live && setFound({ info: null, err: e }),
    );
    return () => {
      live = false;
    };
  }, [api, path, tries]);
  const run = async (work: () => Promise<Project | null>) => {
    setBusy(true);
    setErr(null);
    try {
      onDone(await work());
    } catch (e) {
      setErr(e);
    } finally {
      setBusy(false);
    }
  };
  const info = found.info;
  if (codeOf(found.err) === "not_granted") {
    // A folder the helper may not use yet: the consent names it as resolved, or says why it cannot be given.
    const dest = resolveFolder(path, api.home);
    return (
      <div className={styles.view} data-add-view="folder">
        <Back onBack={onBack} />
        {dest.ok ? (
          <AllowDest open api={api} dest={dest} onAllowed={() => setTries((n) => n + 1)} onFailed={(e) => setFound({ info: null, err: e })} />
        ) : (
          <DestRefused dest={dest} dir={path} />
        )}
      </div>
    );
  }
  if (found.err) return <div className={styles.view} data-add-view="folder"><Back onBack={onBack} /><Failure err={found.err} onRetry={() => setTries((n) => n + 1)} /></div>;
  if (!info)
    return (
      <div className={styles.view} data-add-view="folder" role="status">
        <LoadingSpinner />
        <span>{t("checking")}</span>
      </div>
    );
  const owner = api.existing(info.path);
  const inThis = project && owner?.id === project.id;
  const paths = [...collected.filter((p) => p !== info.path), info.path];
  return (
    <div className={styles.view} data-add-view="folder">
      <Back onBack={onBack} />
      <h3 className={styles.folderTitle}>{info.name}</h3>
      <p className={styles.muted} data-folder-kind={info.vcs ?? (info.empty ? "empty" : "plain")}>
        {info.vcs === "git" ? t("isGit", { branch: info.branch ?? "—" }) : info.empty ? t("isEmpty") : t("notGit")}
        {info.stacks.length > 0 && ` · ${info.stacks.join(", ")}`}
      </p>
      {inThis ? (
        <Notice tone="info">{t("alreadyIn", { name: project.name })}</Notice>
      ) : owner ? (
        <Notice tone="info" action={<Button size="sm" onClick={() => onDone(owner)} data-add-open-existing>{t("openExisting", { name: owner.name })}</Button>}>
          {t("alreadyProject", { name: owner.name })}
        </Notice>
      ) : null}
      {err !== null && <Failure err={err} />}
      {!owner && (
        <div className={styles.actions}>
          {project ? (
            <Button variant="primary" disabled={busy} onClick={() => void run(() => api.addFolder(project, info.path))} data-add-confirm>
              {t("addTo", { name: project.name })}
            </Button>
          ) : (
            <Button variant="primary" disabled={busy} onClick={() => void run(() => api.openFolders(paths))} data-add-confirm>
              {paths.length > 1 ? t("createWith", { count: paths.length }) : t("openProject")}
            </Button>
          )}
          {!project && info.repos.length > 1 && (
            <Button disabled={busy} onClick={() => void run(() => api.openFolders(info.repos))} data-add-all>
              {t("addAll", { count: info.repos.length })}
            </Button>
          )}
          {!project && (
            <Button
              variant="quiet"
              disabled={busy}
              onClick={() => {
                onCollect(paths);
                onAnother();
              }}
            >
              {t("another")}
            </Button>
          )}
        </div>
      )}
    </div>
  );
}

function BrowseView({ api, onBack, onUse }: { api: AddApi; onBack: () => void; onUse: (path: string) => void }) {
  const t = useTranslations("app.code.add");
  const [path, setPath] = useState("~");
  const [q, setQ] = useState("");
  const [hidden, setHidden] = useState(false);
  // `of`: the path the listing answers. Until the folder just opened answers, the last one stays in
  // view, but its Use is off: a quick click there would add the folder the user just left.
  const [list, setList] = useState<{ data: Browsed | null; err: unknown; of: string | null }>({ data: null, err: null, of: null });
  const [tries, setTries] = useState(0);
  const [granting, setGranting] = useState(false);
  useEffect(() => {
    let live = true;
    const timer = setTimeout(
      () =>
        api.browse(path, { hidden, q }).then(
          (data) => live && setList({ data, err: null, of: path }),
          (err: unknown) => live && setList({ data: null, err, of: path }),
        ),
      q ? BROWSE_WAIT_MS : 0,
    );
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [api, path, hidden, q, tries]);
  if (codeOf(list.err) === "not_granted")
    return (
      <div className={styles.view} data-add-view="consent">
        <Back onBack={onBack} />
        <h3 className={styles.folderTitle}>{t("consentTitle", { computer: api.target.computerName })}</h3>
        <p className={styles.muted}>{t("consentBody")}</p>
        <div className={styles.actions}>
          <Button
            variant="primary"
            disabled={granting}
            data-add-grant
            onClick={() => {
              setGranting(true);
              api.grant().then(
                () => {
                  setGranting(false);
                  setTries((n) => n + 1);
                },
                (err: unknown) => {
                  setGranting(false);
                  setList({ data: null, err, of: path });
                },
              );
            }}
          >
            {t("allowBrowse")}
          </Button>
        </div>
      </div>
    );
  const data = list.data;
  const crumbs = data ? crumbsOf(data.path, api.home) : [];
  return (
    <div className={styles.view} data-add-view="browse">
      <Back onBack={onBack} />
      <nav aria-label={t("where")} className={styles.crumbs}>
        {crumbs.map((c, i) => (
          <button key={c.path} type="button" className={styles.crumb} onClick={() => setPath(c.path)} aria-current={i === crumbs.length - 1 ? "location" : undefined}>
            {c.name}
          </button>
        ))}
      </nav>
      <div className={styles.filters}>
        <TextInput value={q} onChange={(e) => setQ(e.target.value)} placeholder={t("filter")} aria-label={t("filter")} />
        <label className={styles.check}>
          <input type="checkbox" checked={hidden} onChange={(e) => setHidden(e.target.checked)} />
          {t("hidden")}
        </label>
      </div>
      {list.err !== null && <Failure err={list.err} onRetry={() => setTries((n) => n + 1)} />}
      {!data && list.err === null && <LoadingSpinner />}
      {data && (
        <ul className={styles.rows} role="list" data-browse-list>
          {data.entries.map((e) => (
            <Row key={e.path} attr="dir" onClick={() => setPath(e.path)} hint={e.git ? t("gitBadge") : undefined}>
              {e.name}
            </Row>
          ))}
        </ul>
      )}
      {data?.truncated && <p className={styles.muted}>{t("truncated")}</p>}
      {data && (
        <div className={styles.actions}>
          <Button variant="primary" disabled={list.of !== path} onClick={() => onUse(data.path)} data-add-use>
            {t("use", { name: folderName(data.path) })}
          </Button>
        </div>
      )}
    </div>
  );
}

/** The breadcrumbs of a path, from the home folder when it is inside it. */
function crumbsOf(path: string, home: string | null): { name: string; path: string }[] {
  const base = home && (path === home || path.startsWith(home + "/")) ? home : "/";
  const out = [{ name: base === "/" ? "/" : "~", path: base }];
  let at = base;
  for (const part of path.slice(base.length).split("/").filter(Boolean)) {
    at = joinPath(at, part);
    out.push({ name: part, path: at });
  }
  return out;
}

/** Why a typed destination cannot be used (it is resolved first, and must stay in the home). */
function DestRefused({ dest, dir }: { dest: Resolved; dir: string }) {
  const t = useTranslations("app.code.add");
  if (dest.ok || !dir.trim()) return null;
  return (
    <p className={styles.error} role="alert" data-dest-refused={dest.reason}>
      {dest.reason === "outside" ? t("outsideHome") : t("notFolder")}
    </p>
  );
}

/** The consent for a destination the helper may not use yet: it names the resolved folder. */
function AllowDest({ api, dest, onAllowed, onFailed, open = false }: { api: AddApi; dest: Resolved & { ok: true }; onAllowed: () => void; onFailed: (err: unknown) => void; open?: boolean }) {
  const t = useTranslations("app.code.add");
  return (
    <Notice
      tone="warning"
      action={
        <Button size="sm" onClick={() => void api.grant(dest.path).then(onAllowed, onFailed)} data-allow-dir>
          {t("allowDir", { dir: dest.shown })}
        </Button>
      }
    >
      {t(open ? "needsOkOpen" : "needsOk", { dir: dest.shown })}
    </Notice>
  );
}

function useRun() {
  const [busy, setBusy] = useState(false);
  const [err, setErr] = useState<unknown>(null);
  return { busy, setBusy, err, setErr };
}

function CloneView({ api, url, name, onBack, onDone, onOpenInstead }: { api: AddApi; url: string; name: string; onBack: () => void; onDone: (p: Project | null) => void; onOpenInstead: (path: string) => void }) {
  const t = useTranslations("app.code.add");
  const [dir, setDir] = useState(api.defaultDir);
  const dest = resolveFolder(dir, api.home);
  const { busy, setBusy, err, setErr } = useRun();
  const stop = useRef<AbortController | null>(null);
  useEffect(() => () => stop.current?.abort(), []);
  const start = async () => {
    if (!dest.ok) return;
    const ctl = new AbortController();
    stop.current = ctl;
    setBusy(true);
    setErr(null);
    try {
      onDone(await api.clone(url, dest.path, ctl.signal));
    } catch (e) {
      if (!ctl.signal.aborted) setErr(e);
      else setErr({ code: "cancelled" });
    } finally {
      setBusy(false);
    }
  };
  const code = codeOf(err);
  const target = joinPath(dest.ok ? dest.shown : dir, name);
  return (
    <div className={styles.view} data-add-view="clone">
      <Back onBack={onBack} />
      <label className={styles.field}>
        <span>{t("cloneInto")}</span>
        <TextInput value={dir} onChange={(e) => setDir(e.target.value)} disabled={busy} aria-invalid={!dest.ok} data-clone-dir />
      </label>
      <DestRefused dest={dest} dir={dir} />
      {busy ? (
        <div className={styles.actions} role="status">
          <LoadingSpinner />
          <span>{t("cloning", { repo: name })}</span>
          <Button onClick={() => stop.current?.abort()} data-clone-cancel>
            {t("cancelClone")}
          </Button>
        </div>
      ) : (
        <div className={styles.actions}>
          <Button variant="primary" disabled={!dest.ok} onClick={() => void start()} data-clone-start>
            {t("clone", { repo: name })}
          </Button>
        </div>
      )}
      {code === "exists" ? (
        <Notice tone="warning" action={<Button size="sm" onClick={() => onOpenInstead(target)} data-open-instead>{t("openInstead")}</Button>}>
          {t("exists", { path: target })}
        </Notice>
      ) : code === "not_granted" && dest.ok ? (
        <AllowDest api={api} dest={dest} onAllowed={() => setErr(null)} onFailed={setErr} />
      ) : err !== null ? (
        <Notice tone="danger">
          <span data-clone-failed>{t("cloneFailed")}</span>
        </Notice>
      ) : null}
    </div>
  );
}

function NewView({ api, onBack, onDone, onOpenInstead }: { api: AddApi; onBack: () => void; onDone: (p: Project | null) => void; onOpenInstead: (path: string) => void }) {
  const t = useTranslations("app.code.add");
  const [name, setName] = useState("");
  const [dir, setDir] = useState(api.defaultDir);
  const [git, setGit] = useState(true);
  const dest = resolveFolder(dir, api.home);
  const { busy, setBusy, err, setErr } = useRun();
  const bad = name.length > 0 && !isValidFolderName(name);
  const [clash, setClash] = useState<string | null>(null);
  const create = async () => {
    if (!dest.ok) return;
    setBusy(true);
    setErr(null);
    setClash(null);
    try {
      onDone(await api.createProject(dest.path, name, git));
    } catch (e) {
      if (codeOf(e) === "exists") setClash(name);
      else setErr(e);
    } finally {
      setBusy(false);
    }
  };
  return (
    <form
      className={styles.view}
      data-add-view="new"
      onSubmit={(e) => {
        e.preventDefault();
        if (!bad && name && dest.ok) void create();
      }}
    >
      <Back onBack={onBack} />
      <label className={styles.field}>
        <span>{t("projectName")}</span>
        <TextInput autoFocus value={name} onChange={(e) => setName(e.target.value)} placeholder="my-app" aria-invalid={bad} data-new-name />
      </label>
      {bad && <p className={styles.error}>{t("plainName")}</p>}
      <label className={styles.field}>
        <span>{t("createIn")}</span>
        <TextInput value={dir} onChange={(e) => setDir(e.target.value)} aria-invalid={!dest.ok} data-new-dir />
      </label>
      <DestRefused dest={dest} dir={dir} />
      <label className={styles.check}>
        <input type="checkbox" checked={git} onChange={(e) => setGit(e.target.checked)} />
        {t("initGit")}
      </label>
      {clash && (
        <Notice tone="warning" action={<Button size="sm" onClick={() => onOpenInstead(joinPath(dest.ok ? dest.shown : dir, clash))} data-open-instead>{t("openInstead")}</Button>}>
          {t("nameClash", { name: clash })}
        </Notice>
      )}
      {codeOf(err) === "not_granted" && dest.ok ? (
        <AllowDest api={api} dest={dest} onAllowed={() => setErr(null)} onFailed={setErr} />
      ) : (
        err !== null && <Failure err={err} />
      )}
      <div className={styles.actions}>
        <Button type="submit" variant="primary" disabled={busy || bad || !name || !dest.ok} data-new-create>
          {t("create")}
        </Button>
      </div>
    </form>
  );
}
