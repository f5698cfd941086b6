// The chat apps (Slack, Microsoft Teams, Google Chat): whether the deployment has the app, its
// state for the organisation, add (the install address opens outside the app, and the state is
// read again 1,500 ms later) and remove. The install returns to this page with "?<app>=installed"
// or "=error", which toasts once and leaves the address.

import { useEffect, useRef } from "react";
import { isPlainObject } from "../../core/guards";
import { getHost } from "../../core/host";
import { useTranslations } from "../../core/i18n/provider";
import { Link, usePathname, useRouter, useSearchParams } from "../../core/router/router";
import { safeUrl } from "../../kit/safe-url";
import { useAsync, useBusy } from "../async";
import { useWork } from "../context";
import { workRelativeTime } from "../format";
import { WorkBadge, WorkButton, WorkEmpty, WorkLoader } from "../kit";
import styles from "./admin.module.css";

type App = "slack" | "teams" | "gchat";
type Rec = Record<string, unknown>;
const str = (v: unknown): string => (typeof v === "string" ? v : "");
const rec = (v: unknown): Rec => (isPlainObject(v) ? v : {});

const LABELS: Readonly<Record<App, string>> = { slack: "Slack", teams: "Microsoft Teams", gchat: "Google Chat" };
const RELOAD_AFTER_MS = 1_500;

interface State {
  configured: boolean;
  install: Rec | null;
  /** Google Chat: whether the organisation has a verified domain. */
  hasDomain: boolean;
}

export const SlackSection = () => <ChatApp app="slack" />;
export const TeamsSection = () => <ChatApp app="teams" />;
export const GchatSection = () => <ChatApp app="gchat" />;

function useAppClient(app: App) {
  const { client } = useWork();
  const w = client.work;
  return {
    read: app === "slack" ? w.slackIntegration : app === "teams" ? w.teamsIntegration : w.gchatIntegration,
    installUrl: app === "slack" ? w.slackInstallUrl : app === "teams" ? w.teamsInstallUrl : w.gchatInstallUrl,
    disconnect: app === "slack" ? w.disconnectSlack : app === "teams" ? w.disconnectTeams : w.disconnectGchat,
  };
}

function ChatApp({ app }: { app: App }) {
  const slack = useTranslations("app.work.admin.slack");
  const shared = useTranslations("app.work.admin.chatApps");
  const { client, can, toast } = useWork();
  const api = useAppClient(app);
  const label = LABELS[app];
  const manage = app === "slack" || can("org.manage");
  const busy = useBusy();
  const router = useRouter();
  const path = usePathname();
  const query = useSearchParams();
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);

  const load = useAsync<State>(async () => {
    const [answer, domains] = await Promise.all([api.read(), app === "gchat" && can("org.manage") ? client.work.domains().catch(() => []) : Promise.resolve([])]);
    const a = rec(answer);
    const hasDomain = Array.isArray(domains) && domains.some((d) => isPlainObject(d) && typeof d.verifiedAt === "string" && d.verifiedAt !== "");
    return { configured: a.configured === true, install: isPlainObject(a.install) ? a.install : null, hasDomain };
  }, [app, client]);

  // Back from the install: one toast, and the address loses its query.
  const returned = query.get(app);
  useEffect(() => {
    if (returned !== "installed" && returned !== "error") return;
    if (returned === "installed") toast(app === "slack" ? slack("connectedToast") : shared("connectedToast", { label }), "success");
    else toast(app === "slack" ? slack("errorToast") : shared("errorToast", { label }), "error");
    router.replace(path);
  }, [returned, app, label, path, router, slack, shared, toast]);

  const add = () =>
    busy.run(
      "add",
      async () => {
        const url = safeUrl(str(rec(await api.installUrl()).url));
        // Only an outside web address is opened, and only through the host's opener.
        if (!url || url.startsWith("/") || url.startsWith("mailto:")) throw new Error(app === "slack" ? slack("errorToast") : shared("errorToast", { label }));
        await getHost().openExternal(url);
        if (timer.current) clearTimeout(timer.current);
        timer.current = setTimeout(() => load.reload(), RELOAD_AFTER_MS);
      },
      (message) => void toast(message, "error"),
    );
  const remove = () =>
    busy.run(
      "remove",
      async () => {
        await api.disconnect();
        toast(app === "slack" ? slack("removedToast") : shared("removedToast", { label }), "success");
        load.reload();
      },
      (message) => void toast(message, "error"),
    );

  return (
    <WorkLoader load={load}>
      {(state) => {
        if (!state.configured) {
          return (
            <div data-chat-app={app} data-state="unavailable">
              <WorkEmpty icon="plug" title={app === "slack" ? slack("unavailable.title") : shared("unavailable.title", { label })} body={app === "slack" ? slack("unavailable.body") : shared("unavailable.body", { label })} />
            </div>
          );
        }
        const install = state.install;
        const active = install !== null && str(install.status) === "active";
        const when = workRelativeTime(str(install?.installedAt));
        const detail =
          app === "slack" ? str(install?.teamName) || str(install?.teamId) : app === "teams" ? str(install?.externalId) : Array.isArray(install?.domains) ? install.domains.filter((d): d is string => typeof d === "string").join(", ") : "";
        const reason = str(install?.disabledReason);
        let status: string;
        if (active) status = app === "slack" ? slack("connectedTo", { team: detail, when }) : shared("connectedAgo", { detail, when });
        else if (install) status = reason ? (app === "slack" ? slack("removedReason", { reason }) : shared("removedReason", { reason })) : app === "slack" ? slack("disconnected") : shared("disconnected");
        else status = app === "slack" ? slack("notConnected") : shared("notConnected");
        const help = app === "slack" ? slack(active ? "active" : "idle") : shared(`${app}.${active ? "active" : "idle"}`);
        const needsDomain = app === "gchat" && !active && !state.hasDomain;
        return (
          <div className={styles.main}>
            <div className={styles.card} data-chat-app={app} data-state={active ? "active" : install ? "removed" : "none"}>
              {active && (
                <div className={styles.rowTitle}>
                  <WorkBadge tone="success">{app === "slack" ? slack("installed") : shared("connected")}</WorkBadge>
                </div>
              )}
              <p className={styles.muted} data-chat-status="">
                {status}
              </p>
              <p className={styles.muted}>{help}</p>
              {needsDomain && (
                <p className={styles.muted}>
                  <Link href="/app/work/admin/domains">{shared("gchat.needsDomain")}</Link>
                </p>
              )}
              {manage && (
                <div className={styles.actions}>
                  {active ? (
                    <WorkButton kind="danger" busy={busy.busy === "remove"} onClick={() => void remove()}>
                      {app === "slack" ? slack("remove") : shared("remove")}
                    </WorkButton>
                  ) : (
                    <WorkButton kind="primary" icon="plus" busy={busy.busy === "add"} disabled={needsDomain} onClick={() => void add()}>
                      {app === "slack" ? slack("add") : shared(`${app}.add`)}
                    </WorkButton>
                  )}
                </div>
              )}
            </div>
          </div>
        );
      }}
    </WorkLoader>
  );
}
