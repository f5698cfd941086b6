// /app/settings: a list of sections with a search field beside the chosen section's pane. The
// address hash names the section (or an anchor inside one); below 900 px the list shows alone
// until a section is chosen.

import { createElement, useCallback, useEffect, useMemo, useRef, useState, type ComponentType, type KeyboardEvent } from "react";
import { useLocale, useTranslations } from "../../core/i18n/provider";
import { useRouter, useSearchParams } from "../../core/router/router";
import { useApp } from "../../core/session/context";
import { Button } from "../../kit/Button";
import { ErrorNotice } from "../../kit/states";
import { BackLink } from "../../kit/page";
import { SearchField } from "../../kit/search-field";
import { useDocumentTitle } from "../../kit/title";
import { AppIcon } from "../../kit/icons";
import { searchSections, sectionOfHash, SECTION_ICONS, SECTION_IDS, type SearchEntry, type SectionId } from "./logic";
import { useSettingsSaver, type SectionProps } from "./save";
import { settingsSlot } from "./slots";
import { AccountSection } from "./sections/Account";
import { AppearanceSection } from "./sections/Appearance";
import { ApprovalsSection } from "./sections/Approvals";
import { ConnectionsSection } from "./sections/Connections";
import { DangerSection } from "./sections/Danger";
import { NotificationsSection } from "./sections/Notifications";
import { PrivacySection } from "./sections/Privacy";
import { SpendingSection } from "./sections/Spending";
import { UsageSection } from "./usage/UsageSection";
import { ServerSection } from "./server/ServerSection";
import { useServerSettings } from "./server/state";
import styles from "./settings.module.css";

const BUILT: Partial<Record<SectionId, ComponentType<SectionProps>>> = {
  appearance: AppearanceSection,
  account: AccountSection,
  approvals: ApprovalsSection,
  spending: SpendingSection,
  usage: UsageSection,
  notifications: NotificationsSection,
  privacy: PrivacySection,
  connections: ConnectionsSection,
  danger: DangerSection,
};

/** The sections to list; the server's only for its owner, once its settings were read (or failed to be). */
function available(server: boolean): SectionId[] {
  return SECTION_IDS.filter((id) => BUILT[id] || (id === "calendar" && settingsSlot("calendar")) || (id === "agents" && settingsSlot("agents")) || (id === "server" && server));
}

/** Scrolls the element with this id to the centre once it exists (tried for 30 frames). */
function scrollToAnchor(id: string): () => void {
  let frame = 0;
  let tries = 0;
  const step = () => {
    const el = document.getElementById(id);
    if (el) {
      el.scrollIntoView({ block: "center" });
      return;
    }
    if (++tries < 30) frame = requestAnimationFrame(step);
  };
  frame = requestAnimationFrame(step);
  return () => cancelAnimationFrame(frame);
}

export default function SettingsView() {
  const t = useTranslations("app.settings");
  const locale = useLocale();
  const app = useApp();
  const router = useRouter();
  const query = useSearchParams();
  const saver = useSettingsSaver();
  useDocumentTitle(t("title"));
  const server = useServerSettings(app.client);
  const hasServer = server.state.status === "ready" || server.state.status === "error";
  const sections = useMemo(() => available(hasServer), [hasServer]);
  // Re-read on a hash change the router did not make (the router's own re-reads render anyway).
  const [, setHashes] = useState(0);
  const section = sectionOfHash(location.hash, sections).section;
  const [search, setSearch] = useState("");
  const pane = useRef<HTMLDivElement>(null);
  const arrived = useRef(false);

  // The hash is read at load and on every history change (the router re-reads on each).
  useEffect(() => {
    const { anchor } = sectionOfHash(location.hash, sections);
    if (!anchor) return;
    const first = !arrived.current;
    arrived.current = true;
    if (first && anchor === "password") app.openPassword();
    return scrollToAnchor(anchor);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [query, sections]);
  useEffect(() => {
    arrived.current = true;
    const reread = () => setHashes((n) => n + 1);
    window.addEventListener("hashchange", reread);
    return () => window.removeEventListener("hashchange", reread);
  }, [sections]);

  const here = () => location.pathname + location.search;
  const choose = useCallback(
    (id: SectionId) => {
      if (location.hash !== `#${id}`) router.push(`${location.pathname}${location.search}#${id}`, { scroll: false });
      pane.current?.scrollTo({ top: 0 });
    },
    [router],
  );
  const goTo = useCallback(
    (hash: string) => {
      router.push(`${here()}#${hash}`, { scroll: false });
    },
    [router],
  );

  const entries = useMemo<SearchEntry[]>(
    () => sections.map((id) => ({ id, title: t(`sections.${id}`), labels: labelsOf(t.raw(`searchIn.${id}`)) })),
    [sections, t],
  );
  const hits = useMemo(() => searchSections(entries, search, locale), [entries, search, locale]);
  const listed = hits ?? entries.map((e) => ({ id: e.id, matches: [] as string[] }));
  const onSearchKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter" || !hits?.length) return;
    e.preventDefault();
    choose(hits[0]!.id);
    setSearch("");
  };

  const shown: SectionId = section && sections.includes(section) ? section : "appearance";
  const fromPayments = query.get("from") === "payments";

  return (
    <div className={styles.split} data-page="settings" data-state="ready" data-section={shown} data-has-section={String(section !== null)}>
      <nav className={styles.nav} aria-label={t("title")}>
        {fromPayments && <BackLink href="/app/payments" label={t("backToPayments")} />}
        <h1 className={styles.navTitle}>{t("title")}</h1>
        <SearchField value={search} onChange={setSearch} label={t("search")} placeholder={t("search")} onKeyDown={onSearchKey} data-settings-search />
        <ul className={styles.navList}>
          {listed.map(({ id, matches }) => (
            <li key={id}>
              <button type="button" className={styles.navItem} aria-current={id === shown && section !== null ? "page" : undefined} data-nav={id} onClick={() => choose(id)}>
                <AppIcon name={SECTION_ICONS[id]} size={18} className={styles.navIcon} />
                <span className={styles.navText}>
                  <span>{t(`sections.${id}`)}</span>
                  {matches.length > 0 && <span className={styles.navMatches}>{matches.join(", ")}</span>}
                </span>
              </button>
            </li>
          ))}
        </ul>
        {hits && hits.length === 0 && <p className={styles.empty} role="status">{t("noMatch", { q: search.trim() })}</p>}
      </nav>
      <div className={styles.pane} ref={pane}>
        <div className={styles.paneInner}>
          <div className={`${styles.back} ${styles.narrowOnly}`}>
            <Button variant="quiet" size="sm" onClick={() => router.push(here(), { scroll: false })} data-settings-back>
              {t("allSettings")}
            </Button>
          </div>
          {saver.error && (
            <div className={styles.banner} data-settings-error>
              <ErrorNotice text={saver.error} onRetry={undefined} />
            </div>
          )}
          <section aria-label={t(`sections.${shown}`)} data-settings-pane={shown}>
            {shown === "server" ? <ServerSection server={server} /> : createElement(paneOf(shown), { saver, goTo })}
          </section>
        </div>
      </div>
    </div>
  );
}

function paneOf(id: SectionId): ComponentType<SectionProps> {
  const placed = id === "calendar" || id === "agents" ? settingsSlot(id) : undefined;
  // A placed section takes no props of ours.
  if (placed) return placed as unknown as ComponentType<SectionProps>;
  return BUILT[id] ?? AppearanceSection;
}

function labelsOf(raw: unknown): string[] {
  return Array.isArray(raw) ? raw.filter((l): l is string => typeof l === "string") : [];
}
