// The gallery's menus and the application-wide dialogs, driven by a stand-in for the service so
// that every state can be shown without one.

import { useRef, useState, useSyncExternalStore } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { AppIcon, ProviderLogo, PROVIDER_MARKS } from "../icons";
import { CredentialDialog, CredentialQueue, EmailConfirmBanner, EngineChoiceDialog, PasswordDialog, ProblemReportDialog } from "../dialogs";
import { Button, Chip, ChipCaret, Group, MenuGroup, MenuItem, PageSection, PopupMenu, SettingsRow, Toggle, formatDate, useLongPress, type PopoverAnchor } from "..";
import styles from "./gallery.module.css";

const REQUESTS = [
  { id: "cr_acme", service: "Acme Analytics", kind: "api_key", scope: "connection:acme", fields: [{ name: "api_key", label: "API key", secret: true }], reason: "To pull last week’s numbers into your report.", status: "pending" },
  { id: "cr_site", service: "Site logins", kind: "site_login", scope: "connection:site_logins", fields: [{ name: "username", label: "Email or username" }, { name: "password", label: "Password", secret: true }], social: ["google", "apple"], status: "pending" },
];

const pause = () => new Promise((ok) => setTimeout(ok, 400));
const standIn = {
  fulfilCredential: pause,
  declineCredential: pause,
  socialCredential: pause,
  async setPassword(_password: string, proof: Record<string, string>) {
    await pause();
    if (proof.currentPassword !== undefined && proof.currentPassword !== "old password 1") throw new Error("That password isn’t right.");
  },
  sendReauthCode: pause,
  verifyEmailStart: pause,
  async verifyEmail(code: string) {
    await pause();
    if (code !== "123456") throw new Error("That code didn’t work. Check it and try again.");
  },
  updateSettings: pause,
};

const queue = new CredentialQueue();

export function MenusSection() {
  const t = useTranslations("app.kit.gallery");
  const [menu, setMenu] = useState(false);
  const [chip, setChip] = useState(false);
  const [model, setModel] = useState("fast");
  const [pinned, setPinned] = useState(false);
  const [at, setAt] = useState<PopoverAnchor>(null);
  const [chosen, setChosen] = useState("");
  const trigger = useRef<HTMLButtonElement>(null);
  const chipRef = useRef<HTMLButtonElement>(null);
  const press = useLongPress(setAt);
  const models = { fast: t("modelFast"), deep: t("modelDeep") } as const;

  return (
    <PageSection title={t("menus")}>
      <div className={styles.wrap}>
        <Button ref={trigger} aria-haspopup="menu" aria-expanded={menu} onClick={() => setMenu((v) => !v)}>
          {t("chatActions")}
        </Button>
        <PopupMenu open={menu} onClose={() => setMenu(false)} anchor={trigger} label={t("chatActions")}>
          <MenuGroup>
            <MenuItem icon={<AppIcon name="edit" size={16} />} hint="F2" onSelect={() => setChosen(t("rename"))}>
              {t("rename")}
            </MenuItem>
            <MenuItem checked={pinned} onSelect={() => setPinned((v) => !v)}>
              {t("pin")}
            </MenuItem>
            <MenuItem icon={<AppIcon name="download" size={16} />} disabled>
              {t("export")}
            </MenuItem>
          </MenuGroup>
          <MenuGroup>
            <MenuItem tone="danger" icon={<AppIcon name="trash" size={16} />} onSelect={() => setChosen(t("delete"))}>
              {t("delete")}
            </MenuItem>
          </MenuGroup>
        </PopupMenu>
        <Chip ref={chipRef} aria-haspopup="menu" aria-expanded={chip} onClick={() => setChip((v) => !v)}>
          {models[model as keyof typeof models]}
          <ChipCaret open={chip} />
        </Chip>
        <PopupMenu open={chip} onClose={() => setChip(false)} anchor={chipRef} label={t("model")}>
          <MenuGroup label={t("model")}>
            {Object.entries(models).map(([id, name]) => (
              <MenuItem key={id} radio checked={model === id} onSelect={() => setModel(id)}>
                {name}
              </MenuItem>
            ))}
          </MenuGroup>
        </PopupMenu>
        {chosen && <span data-chosen>{t("chosen", { item: chosen })}</span>}
      </div>
      <div className={styles.pressRow} tabIndex={0} {...press}>
        <AppIcon name="chat" size={18} />
        <span>{t("pressRow")}</span>
      </div>
      <PopupMenu open={at !== null} onClose={() => setAt(null)} anchor={at} label={t("rowMenu")}>
        <MenuItem onSelect={() => setChosen(t("open"))}>{t("open")}</MenuItem>
        <MenuItem onSelect={() => setChosen(t("rename"))}>{t("rename")}</MenuItem>
      </PopupMenu>
    </PageSection>
  );
}

export function SharedDialogsSection({ toast }: { toast: (text: string) => void }) {
  const t = useTranslations("app.kit.gallery");
  const requests = useSyncExternalStore(queue.subscribe, queue.get);
  const [report, setReport] = useState(false);
  const [sending, setSending] = useState(true);
  const [password, setPassword] = useState<null | { has: boolean; reason?: string }>(null);
  const [engine, setEngine] = useState(false);

  return (
    <PageSection title={t("shared")}>
      <EmailConfirmBanner email="ada@example.com" client={standIn} toast={toast} />
      <Group>
        <SettingsRow label={t("reportSends")} hint={t("reportSendsHint")}>
          <Toggle checked={sending} onChange={setSending} label={t("reportSends")} />
        </SettingsRow>
        <SettingsRow label={t("sampleDate")} hint={formatDate("2026-03-04T12:00:00Z", "en")} />
      </Group>
      <div className={styles.wrap}>
        <Button onClick={() => setReport(true)}>{t("report")}</Button>
        <Button onClick={() => queue.load(REQUESTS)}>{t("credentials")}</Button>
        <Button onClick={() => setPassword({ has: true })}>{t("changePassword")}</Button>
        <Button onClick={() => setPassword({ has: false, reason: "cleared" })}>{t("setPassword")}</Button>
        <Button onClick={() => setEngine(true)}>{t("engine")}</Button>
      </div>
      <div className={styles.wrap}>
        {PROVIDER_MARKS.map((p) => (
          <ProviderLogo key={p} provider={p} size={24} label={p} />
        ))}
        <ProviderLogo provider="okta" size={24} label="okta" />
      </div>
      <ProblemReportDialog
        open={report}
        onClose={() => setReport(false)}
        instanceStatus="running"
        send={async () => {
          await pause();
          if (!sending) throw new Error(t("reportRefused"));
        }}
      />
      <CredentialDialog
        queue={requests}
        client={standIn}
        onResolved={(id) => queue.resolve(id)}
        toast={toast}
        sites={["amazon.com", "bestbuy.com", "booking.com", "etsy.com"]}
      />
      <PasswordDialog
        open={password !== null}
        onClose={() => setPassword(null)}
        client={standIn}
        email="ada@example.com"
        hasPassword={password?.has ?? true}
        reason={password?.reason}
        toast={toast}
      />
      <EngineChoiceDialog
        needsChoice={engine}
        client={standIn}
        refreshEngine={() => setEngine(false)}
        toast={toast}
      />
    </PageSection>
  );
}
