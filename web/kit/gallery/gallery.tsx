// The kit's gallery for review: every piece and icon, with the theme switch. Only the
// development server and the browser test serve it.

import "../../core/theme/tokens.css";
import "../../core/theme/base.css";
import { StrictMode, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { createRoot } from "react-dom/client";
import { LocaleProvider, useTranslations } from "../../core/i18n/provider";
import common from "../../locales/en/app/common.json";
import kit from "../../locales/en/app/kit.json";
import gallery from "../../locales/en/app/kit.gallery.json";
import modals from "../../locales/en/app/modals.json";
import { APP_ICONS, AppIcon, FRAME_ICONS, Icon, LEARN_GLYPHS, LIVE_GLYPHS, LiveGlyph, OsIcon, QuarnLogo, QuarnMark, RunMark, ToolGlyph, ToolIcon, TOOL_ICONS } from "../icons";
import {
  Button,
  Chip,
  Card,
  ChipCaret,
  confirmDialog,
  ConfirmHost,
  EmptyState,
  ErrorNotice,
  FieldRow,
  getTheme,
  Group,
  installEscapeKey,
  LoadingSpinner,
  MenuItem,
  Modal,
  Notice,
  NoticeRow,
  Page,
  PageHead,
  PageScroll,
  PageSection,
  PopupMenu,
  ProgressBar,
  SecretInput,
  Segmented,
  SettingsRow,
  SkeletonRows,
  StatusDot,
  TextInput,
  Toggle,
  setTheme,
  watchTheme,
  type ThemeChoice,
} from "..";
import { onThemeChoice } from "../theme";
import { MenusSection, SharedDialogsSection } from "./sections";
import styles from "./gallery.module.css";

const SETS = [
  ["AppIcon", APP_ICONS, AppIcon],
  ["Icon", FRAME_ICONS, Icon],
  ["ToolIcon", TOOL_ICONS, ToolIcon],
  ["LiveGlyph", LIVE_GLYPHS, LiveGlyph],
  ["ToolGlyph", LEARN_GLYPHS, ToolGlyph],
] as const;

function ThemeSwitch() {
  const t = useTranslations("app.kit");
  const choice = useSyncExternalStore(onThemeChoice, getTheme);
  return (
    <Segmented<ThemeChoice>
      label={t("theme")}
      value={choice}
      onChange={setTheme}
      options={[
        { value: "system", label: t("themeSystem") },
        { value: "light", label: t("themeLight") },
        { value: "dark", label: t("themeDark") },
      ]}
    />
  );
}

function Gallery() {
  const t = useTranslations("app.kit.gallery");
  const [think, setThink] = useState(false);
  const [toggle, setToggle] = useState(true);
  const [density, setDensity] = useState<"compact" | "comfortable">("comfortable");
  const [dialog, setDialog] = useState(false);
  const [answer, setAnswer] = useState<string | null>(null);
  const [toast, setToast] = useState("");
  const [dialogMenu, setDialogMenu] = useState(false);
  const dialogMenuRef = useRef<HTMLButtonElement>(null);
  useEffect(() => installEscapeKey(), []);
  useEffect(() => watchTheme(), []);

  return (
    <Page>
      <div className={styles.bar}>
        <QuarnLogo />
        <ThemeSwitch />
      </div>
      <PageScroll wide>
        <main>
          <PageHead title={t("title")} lead={t("lead")} info={t("info")} />
          <PageSection title={t("buttons")}>
            <div className={styles.wrap}>
              <Button variant="primary">{t("save")}</Button>
              <Button>{t("plain")}</Button>
              <Button variant="quiet">{t("quiet")}</Button>
              <Button variant="danger">{t("delete")}</Button>
              <Button variant="primary" size="sm">
                {t("save")}
              </Button>
              <Button variant="primary" disabled>
                {t("save")}
              </Button>
            </div>
          </PageSection>
          <PageSection title={t("chips")}>
            <div className={styles.wrap}>
              <Chip>{t("chipSuggestion")}</Chip>
              <Chip selected={think} aria-pressed={think} onClick={() => setThink((v) => !v)}>
                <AppIcon name="sparkle" size={15} />
                {t("chipSwitch")}
              </Chip>
              <Chip size="md">{t("chipChoice")}</Chip>
              <Chip size="md" selected aria-pressed>
                <AppIcon name="check" size={16} />
                {t("chipChosen")}
              </Chip>
              <Chip disabled>{t("chipSuggestion")}</Chip>
            </div>
          </PageSection>
          <PageSection title={t("controls")}>
            <Group>
              <SettingsRow label={t("notifications")} hint={t("notificationsHint")}>
                <Toggle checked={toggle} onChange={setToggle} label={t("notifications")} />
              </SettingsRow>
              <SettingsRow label={t("density")}>
                <Segmented
                  label={t("density")}
                  value={density}
                  onChange={setDensity}
                  options={[
                    { value: "compact", label: t("compact") },
                    { value: "comfortable", label: t("comfortable") },
                  ]}
                />
              </SettingsRow>
            </Group>
            <Card className={styles.stack}>
              <FieldRow label={t("name")} htmlFor="g-name">
                <TextInput id="g-name" />
              </FieldRow>
              <FieldRow label={t("apiKey")} htmlFor="g-key">
                <SecretInput id="g-key" defaultValue="sk-example" />
              </FieldRow>
            </Card>
          </PageSection>
          <PageSection title={t("states")}>
            <div className={styles.stack}>
              <ErrorNotice text={t("couldNotLoad")} onRetry={() => undefined} />
              <Notice>{t("noticeText")}</Notice>
              <NoticeRow tone="success">{t("online")}</NoticeRow>
              <div className={styles.wrap}>
                <StatusDot tone="success" />
                <StatusDot tone="warning" />
                <StatusDot tone="danger" />
                <StatusDot tone="info" />
                <StatusDot />
                <RunMark status="running" />
                <RunMark status="done" />
                <RunMark status="failed" />
              </div>
              <ProgressBar value={0.62} label={t("states")} />
              <Card>
                <SkeletonRows count={2} />
              </Card>
              <Card>
                <LoadingSpinner />
              </Card>
              <Card>
                <EmptyState icon={<AppIcon name="inbox" />} title={t("emptyTitle")} action={<Button variant="primary">{t("newTask")}</Button>}>
                  {t("emptyText")}
                </EmptyState>
              </Card>
            </div>
          </PageSection>
          <PageSection title={t("dialogs")}>
            <div className={styles.wrap}>
              <Button onClick={() => setDialog(true)}>{t("openDialog")}</Button>
              <Button
                onClick={() => void confirmDialog({ title: t("confirmTitle"), body: t("confirmBody"), confirmLabel: t("delete"), danger: true }).then((ok) => setAnswer(String(ok)))}
              >
                {t("askConfirm")}
              </Button>
              {answer !== null && <span data-answer>{t("answer", { answer })}</span>}
            </div>
          </PageSection>
          <MenusSection />
          <SharedDialogsSection toast={setToast} />
          <PageSection title={t("marks")}>
            <div className={styles.wrap}>
              <QuarnMark />
              <QuarnMark pulse />
              <QuarnLogo mono />
              {(["macos", "windows", "linux", "other", "cloud"] as const).map((os) => (
                <OsIcon key={os} os={os} />
              ))}
            </div>
          </PageSection>
          <PageSection title={t("icons")}>
            {SETS.map(([name, table, Component]) => (
              <div key={name}>
                <h3 className={styles.setName}>{name}</h3>
                <div className={styles.icons}>
                  {Object.keys(table).map((icon) => (
                    <div key={icon} className={styles.icon} data-icon={`${name}:${icon}`}>
                      <Component name={icon} />
                      <span className={styles.iconName}>{icon}</span>
                    </div>
                  ))}
                </div>
              </div>
            ))}
          </PageSection>
        </main>
      </PageScroll>
      <Modal
        open={dialog}
        onClose={() => setDialog(false)}
        title={t("dialogTitle")}
        description={t("dialogText")}
        footer={
          <>
            <Button onClick={() => setDialog(false)}>{useTranslations("app.kit")("cancel")}</Button>
            <Button variant="primary" onClick={() => setDialog(false)}>
              {t("save")}
            </Button>
          </>
        }
      >
        <FieldRow label={t("name")} htmlFor="g-rename">
          <TextInput id="g-rename" defaultValue={t("sampleName")} />
        </FieldRow>
        <Button ref={dialogMenuRef} size="sm" variant="quiet" aria-haspopup="menu" aria-expanded={dialogMenu} onClick={() => setDialogMenu((v) => !v)}>
          {t("moreOptions")}
          <ChipCaret open={dialogMenu} />
        </Button>
        <PopupMenu open={dialogMenu} onClose={() => setDialogMenu(false)} anchor={dialogMenuRef} label={t("moreOptions")}>
          <MenuItem>{t("pin")}</MenuItem>
          <MenuItem>{t("export")}</MenuItem>
        </PopupMenu>
      </Modal>
      <div className={styles.toast} role="status" aria-live="polite">
        {toast}
      </div>
      <ConfirmHost />
    </Page>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <LocaleProvider locale="en" messages={{ app: { common, modals, kit: { ...kit, gallery } } }}>
      <Gallery />
    </LocaleProvider>
  </StrictMode>,
);
