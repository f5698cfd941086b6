// /app/connections: everything the agent can be connected to, grouped (connected, available,
// shopping, not on this server yet), filterable by category and searchable; connect, disconnect,
// request a service this server lacks, and see what a connected account allows.

import { createElement, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { getHost } from "../../core/host/current";
import { errorMessage } from "../../core/client/errors";
import { isPlainObject } from "../../core/guards";
import { useTranslations } from "../../core/i18n/provider";
import { useRouter, useSearchParams } from "../../core/router/router";
import { useApp } from "../../core/session/context";
import { rewriteProductNameIn } from "../../core/session/instance";
import badge from "../../kit/badge.module.css";
import { Button } from "../../kit/Button";
import { Chip } from "../../kit/Chip";
import { confirmDialog } from "../../kit/confirm";
import { cx } from "../../kit/cx";
import { Spinner } from "../../kit/icons/marks";
import { Modal } from "../../kit/Modal";
import { Page, PageHead, PageScroll } from "../../kit/page";
import { SearchField } from "../../kit/search-field";
import { EmptyState, ErrorNotice, Skeleton } from "../../kit/states";
import { telegramChatUrl } from "./ChatLinkDialogs";
import { chipsFor, connectionsOnline, connectQuery, GROUPS, groupOf, matchesSearch, normaliseService, searchTerms, categoryOf, type Category, type Connection, type Group } from "./catalogue";
import { ConnectorTile } from "./ConnectorTile";
import { completeLocalLogin, LOCAL_IDS, localName } from "./LocalLogin";
import { SiteLoginsDialog } from "./SiteLogins";
import { connectionsSlot } from "./slots";
import { useConnections } from "./store";
import { useConnectFlow } from "./useConnectFlow";
import styles from "./connections.module.css";

const HIGHLIGHT_MS = 4_000;
const REQUEST_REASON = "Asked for from the Connections page";

export default function ConnectionsPage() {
  const t = useTranslations("app.connections");
  const tl = useTranslations("app.connections.local");
  const app = useApp();
  const { client, toast, bumpConnections } = app;
  const { list, error, reload } = useConnections();
  const disconnect = useCallback(
    async (c: Connection) => {
      const body = c.kind === "extension" ? t("disconnect.bodyExtension", { name: c.name }) : c.kind === "telegram_bot" ? `${t("disconnect.body")} ${t("telegram.disconnectNote")}` : t("disconnect.body");
      const ok = await confirmDialog({ title: t("disconnect.title", { name: c.name }), body, confirmLabel: t("disconnect.confirm"), danger: true });
      if (!ok) return false;
      try {
        // A linked chat account is unlinked at the instance first; that failing does not keep it connected here.
        if (c.id === "whatsapp") await client.whatsappUnlink().catch(() => undefined);
        if (c.id === "telegram_account") await client.telegramUnlink().catch(() => undefined);
        await client.disconnect(c.id);
        toast(t("disconnect.done", { name: c.name }), "success");
        bumpConnections();
        return true;
      } catch (e) {
        toast(errorMessage(e), "error");
        return false;
      }
    },
    [client, toast, bumpConnections, t],
  );

  const flow = useConnectFlow({ onDisconnect: disconnect });
  const [filter, setFilter] = useState<"all" | Category>("all");
  const [query, setQuery] = useState("");
  const [requested, setRequested] = useState<ReadonlySet<string>>(new Set());
  const [accessOf, setAccessOf] = useState<string | null>(null);
  const [sitesOpen, setSitesOpen] = useState(false);
  const [highlight, setHighlight] = useState<{ id: string; access: string | null } | null>(null);
  const search = useSearchParams();
  const router = useRouter();

  useEffect(() => {
    let live = true;
    client.connectorRequests().then(
      (answer) => {
        const rows = Array.isArray(answer) ? answer : isPlainObject(answer) && Array.isArray(answer.requests) ? answer.requests : [];
        if (live) setRequested(new Set(rows.filter(isPlainObject).flatMap((r) => (typeof r.service === "string" ? [normaliseService(r.service)] : []))));
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [client]);

  // ?connect=<id>[&access=<id>]: taken once and removed from the address; the card is brought
  // into view and, for a connected account asked for an access item, its access sheet opened.
  const [seenSearch, setSeenSearch] = useState<URLSearchParams | null>(null);
  if (search !== seenSearch) {
    setSeenSearch(search);
    const asked = connectQuery(search);
    if (asked) {
      setFilter("all");
      setQuery("");
      setHighlight({ id: asked.connect, access: asked.access });
    }
  }
  // ?auto=claude_code|codex (the desktop opened by a browser's deep link): the local login runs
  // once, and the query leaves the address.
  const autoRan = useRef(false);
  useEffect(() => {
    const auto = search.get("auto");
    if (!auto) return;
    router.replace("/app/connections", { scroll: false });
    const host = getHost();
    if (autoRan.current || !(LOCAL_IDS as readonly string[]).includes(auto) || typeof host.localLogin !== "function") return;
    autoRan.current = true;
    const name = localName(auto);
    completeLocalLogin(host, client, auto, tl("noneBack")).then(
      () => {
        toast(t("flow.connectedToast", { name }), "success");
        bumpConnections();
      },
      (e: unknown) => toast(`${tl("failedHere")} ${errorMessage(e)}`, "error"),
    );
  }, [search, router, client, toast, bumpConnections, t, tl]);
  useEffect(() => {
    if (search.has("connect") || search.has("access")) router.replace("/app/connections", { scroll: false });
  }, [search, router]);
  const [arrived, setArrived] = useState<string | null>(null);
  if (highlight && list && arrived !== highlight.id) {
    const c = list.find((x) => x.id === highlight.id);
    if (c) {
      setArrived(highlight.id);
      if (highlight.access && c.state === "connected" && c.access.length > 0) setAccessOf(c.id);
    }
  }
  useEffect(() => {
    if (!arrived) return;
    const card = document.querySelector<HTMLElement>(`[data-connector="${arrived}"]`);
    card?.scrollIntoView({ block: "center" });
    card?.querySelector<HTMLButtonElement>("button:not([disabled])")?.focus({ preventScroll: true });
    const handle = setTimeout(() => setHighlight(null), HIGHLIGHT_MS);
    return () => clearTimeout(handle);
  }, [arrived]);

  const terms = useMemo(() => searchTerms(query), [query]);
  const shown = useMemo(() => (list ?? []).filter((c) => (filter === "all" || categoryOf(c) === filter) && matchesSearch(c, terms)), [list, filter, terms]);
  const groups = useMemo(() => {
    const by: Record<Group, Connection[]> = { connected: [], available: [], shopping: [], later: [] };
    for (const c of shown) by[groupOf(c, flow.notConfigured)].push(c);
    return by;
  }, [shown, flow.notConfigured]);
  const connectedCount = useMemo(() => (list ?? []).filter((c) => groupOf(c, flow.notConfigured) === "connected").length, [list, flow.notConfigured]);

  const request = useCallback(
    async (c: Connection) => {
      try {
        await client.requestConnector({ service: c.name, reason: REQUEST_REASON });
        setRequested((s) => new Set([...s, normaliseService(c.name)]));
      } catch (e) {
        toast(errorMessage(e), "error");
      }
    },
    [client, toast],
  );

  const filtering = filter !== "all" || terms.length > 0;
  const accessConnection = accessOf ? (list?.find((c) => c.id === accessOf) ?? null) : null;

  return (
    <Page>
      <PageScroll>
        <div data-page="connections" data-state={list ? "ready" : error ? "error" : "loading"}>
          <PageHead
            title={t("title")}
            lead={t("lead")}
            actions={list ? <span className={styles.count} data-connected-count>{t("count", { connected: connectedCount, total: list.length })}</span> : undefined}
          />
          {error && <ErrorNotice text={error} onRetry={() => void reload()} />}
          <div className={styles.tools}>
            <SearchField value={query} onChange={setQuery} label={t("search")} placeholder={t("search")} clearLabel={t("clearSearch")} className={styles.search} data-connections-search />
            {list && (
              <div className={styles.chips} role="group" aria-label={t("filters")}>
                {chipsFor(list).map((chip) => (
                  <Chip key={chip} selected={filter === chip} aria-pressed={filter === chip} onClick={() => setFilter(chip)} data-chip={chip}>
                    {t(`chips.${chip}`)}
                  </Chip>
                ))}
              </div>
            )}
          </div>
          {(filter === "all" || filter === "coding") && <SubscriptionsSlot terms={terms} />}
          {!list && !error && (
            <div className={styles.cards}>
              {Array.from({ length: 9 }, (_, i) => (
                <Skeleton key={i} className={styles.skeletonCard} />
              ))}
            </div>
          )}
          {list && shown.length === 0 && (
            <EmptyState
              title={terms.length > 0 ? t("noMatch", { query: query.trim() }) : t("nothing")}
              action={
                filtering ? (
                  <Button
                    onClick={() => {
                      setFilter("all");
                      setQuery("");
                    }}
                  >
                    {t("showAll")}
                  </Button>
                ) : undefined
              }
            />
          )}
          {list &&
            GROUPS.map((group) =>
              groups[group].length === 0 ? null : (
                <section key={group} className={styles.group} data-group={group} aria-labelledby={`group-${group}`}>
                  <h2 id={`group-${group}`} className={styles.groupTitle}>
                    {t(`groups.${group}`)}
                  </h2>
                  {group === "connected" ? (
                    <ul className={styles.rows}>
                      {groups.connected.map((c) => (
                        <ConnectedRow key={c.id} c={c} highlighted={highlight?.id === c.id} busy={flow.busy === c.id} onReconnect={() => void flow.connect(c)} onPermissions={() => setAccessOf(c.id)} onManageSites={() => setSitesOpen(true)} onDisconnect={() => void disconnect(c)} />
                      ))}
                    </ul>
                  ) : (
                    <ul className={styles.cards}>
                      {groups[group].map((c) => (
                        <AvailableCard
                          key={c.id}
                          c={c}
                          later={group === "later"}
                          highlighted={highlight?.id === c.id}
                          busy={flow.busy === c.id}
                          requested={requested.has(normaliseService(c.name))}
                          onConnect={() => void flow.connect(c)}
                          onRequest={() => void request(c)}
                        />
                      ))}
                    </ul>
                  )}
                </section>
              ),
            )}
          {flow.dialogs}
          {sitesOpen && (
            <SiteLoginsDialog
              onClose={() => setSitesOpen(false)}
              onAdd={() => {
                const sites = list?.find((c) => c.id === "site_logins");
                setSitesOpen(false);
                if (sites) void flow.connect(sites);
              }}
            />
          )}
          {accessConnection && (
            <AccessSheet
              c={accessConnection}
              onClose={() => setAccessOf(null)}
              onAllow={(item) => {
                setAccessOf(null);
                void flow.connect(accessConnection, item.write ? { access: item.id } : {});
              }}
              onDisconnect={async () => {
                if (await disconnect(accessConnection)) setAccessOf(null);
              }}
            />
          )}
        </div>
      </PageScroll>
    </Page>
  );
}

/** The coding subscriptions the app placed in this page, if any. */
function SubscriptionsSlot({ terms }: { terms: readonly string[] }) {
  const placed = connectionsSlot("subscriptions");
  return placed ? createElement(placed, { terms }) : null;
}

/** The service's unlock texts, with the service's name for the product as this app says it. */
function describe(c: Connection): string {
  return rewriteProductNameIn(c.unlocks.join(" · "));
}

function ConnectedRow({
  c,
  highlighted,
  busy,
  onReconnect,
  onPermissions,
  onManageSites,
  onDisconnect,
}: {
  c: Connection;
  highlighted: boolean;
  busy: boolean;
  onReconnect: () => void;
  onPermissions: () => void;
  onManageSites: () => void;
  onDisconnect: () => void;
}) {
  const t = useTranslations("app.connections");
  const { devices } = useApp();
  useSyncExternalStore(devices.subscribe, devices.getState, devices.getState);
  const offline = connectionsOnline(c, (id) => devices.online(id))?.stale === true;
  const attention = c.state === "needs_attention";
  const status = offline ? t("badge.offline") : c.needsReconnect ? t("badge.needsReconnect") : c.limited ? t("badge.limited") : attention ? t("badge.attention") : t("badge.connected");
  const chat = c.kind === "telegram_bot" && c.account ? telegramChatUrl(c.account) : null;
  return (
    <li className={cx(styles.row, highlighted && styles.highlight)} data-connector={c.id} data-state={c.state}>
      <ConnectorTile c={c} size={32} />
      <div className={styles.rowText}>
        <div className={styles.rowName}>
          <strong>{c.name}</strong>
          <span className={cx(badge.badge, attention || offline || c.needsReconnect ? badge.warning : badge.success)} data-status>
            {status}
          </span>
        </div>
        <p className={styles.muted}>{c.account ? rewriteProductNameIn(c.account) : describe(c)}</p>
      </div>
      <div className={styles.rowActions}>
        {attention || offline ? (
          <Button size="sm" onClick={onReconnect} disabled={busy}>
            {t("reconnect")}
          </Button>
        ) : c.needsReconnect ? (
          <Button size="sm" onClick={onReconnect} disabled={busy} title={c.missingScopes.length > 0 ? t("missingScopes", { scopes: c.missingScopes.join(", ") }) : undefined}>
            {t("reconnectGrant")}
          </Button>
        ) : null}
        {!attention && !offline && chat && (
          <Button size="sm" onClick={() => void getHost().openExternal(chat)} data-open-chat>
            {t("telegram.openChat")}
          </Button>
        )}
        {c.id === "site_logins" && (
          <Button size="sm" onClick={onManageSites} data-manage-sites>
            {t("manageSites")}
          </Button>
        )}
        {!attention && !offline && c.kind === "extension" && (
          <Button size="sm" onClick={onReconnect} disabled={busy} data-add-browser>
            {t("addBrowser")}
          </Button>
        )}
        {c.access.length > 0 && (
          <Button size="sm" onClick={onPermissions}>
            {t("permissions")}
          </Button>
        )}
        <Button size="sm" variant="quiet" onClick={onDisconnect} data-disconnect>
          {t("disconnect.button")}
        </Button>
      </div>
    </li>
  );
}

function AvailableCard({ c, later, highlighted, busy, requested, onConnect, onRequest }: { c: Connection; later: boolean; highlighted: boolean; busy: boolean; requested: boolean; onConnect: () => void; onRequest: () => void }) {
  const t = useTranslations("app.connections");
  const connecting = c.state === "connecting";
  return (
    <li className={cx(styles.card, highlighted && styles.highlight)} data-connector={c.id} data-state={c.state}>
      <ConnectorTile c={c} />
      <div className={styles.cardText}>
        <div className={styles.rowName}>
          <strong>{c.name}</strong>
          {connecting && <span className={cx(badge.badge, badge.accent)}>{t("badge.connecting")}</span>}
        </div>
        <p className={styles.muted}>{c.kind === "device_only" ? t("deviceOnly") : describe(c)}</p>
      </div>
      <div className={styles.cardEnd}>
        {later ? (
          requested ? (
            <span className={cx(badge.badge, badge.info)} title={t("requestedHint")} data-requested>
              {t("requested")}
            </span>
          ) : (
            <Button size="sm" onClick={onRequest} data-request>
              {t("request")}
            </Button>
          )
        ) : c.kind === "device_only" ? null : busy || connecting ? (
          <Spinner size={16} />
        ) : (
          <Button size="sm" variant="primary" onClick={onConnect} data-connect>
            {t("connect")}
          </Button>
        )}
      </div>
    </li>
  );
}

function AccessSheet({ c, onClose, onAllow, onDisconnect }: { c: Connection; onClose: () => void; onAllow: (item: Connection["access"][number]) => void; onDisconnect: () => void }) {
  const t = useTranslations("app.connections");
  const ta = useTranslations("app.connections.access");
  const turnedOff = c.access.some((a) => !a.write && !a.on);
  const cap = (s: string) => (s ? s[0]!.toUpperCase() + s.slice(1) : s);
  return (
    <Modal
      open
      onClose={onClose}
      size="sm"
      title={t("sheet.title", { name: c.name })}
      description={t("sheet.lead")}
      footer={
        <>
          <Button variant="quiet" onClick={onDisconnect}>
            {t("disconnect.button")}
          </Button>
          <Button variant="primary" onClick={onClose}>
            {t("sheet.done")}
          </Button>
        </>
      }
    >
      <ul className={styles.accessList} data-access-sheet={c.id}>
        {c.access.map((a) => (
          <li key={a.id} className={styles.accessRow} data-access={a.id}>
            <span>{cap(ta(a.id))}</span>
            {a.on ? (
              <span className={cx(badge.badge, badge.success)}>{t("sheet.on")}</span>
            ) : (
              <Button size="sm" onClick={() => onAllow(a)}>
                {t("sheet.allow")}
              </Button>
            )}
          </li>
        ))}
      </ul>
      <p className={styles.muted}>{turnedOff ? t("sheet.turnedOff") : t("sheet.asks")}</p>
    </Modal>
  );
}
