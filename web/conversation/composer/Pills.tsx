// The pills under the text area: the approval mode (with a dot when the chat has its own), the
// model with its reasoning switch, or a plain "Think" switch where no tier is offered.

import { useRef, useState } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { APPROVAL_MODE_VALUES } from "../../core/schemas/autoAllow";
import { AppIcon } from "../../kit/icons/app";
import { Chip } from "../../kit/Chip";
import { ChipCaret, MenuGroup, MenuItem, PopupMenu } from "../../kit/menu";
import type { ModelTier } from "./contract";
import type { ApprovalModeHook, ModelHook } from "./useChatSettings";
import styles from "./composer.module.css";

export function ModeMenu({ mode, navigate }: { mode: ApprovalModeHook; navigate: (path: string) => void }) {
  const t = useTranslations("app.chat.permission");
  const [open, setOpen] = useState(false);
  const pill = useRef<HTMLButtonElement>(null);
  const state = mode.state;
  if (!state) return null;
  const own = state.sessionMode !== null;
  return (
    <>
      <Chip
        ref={pill}
        className={mode.busy ? styles.pillBusy : undefined}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-label={`${t("label")}: ${t(state.effective)}`}
        onClick={() => setOpen((o) => !o)}
        data-mode-pill={state.effective}
        data-busy={mode.busy || undefined}
      >
        <AppIcon name="shield" size={15} />
        <span>{t(state.effective)}</span>
        {own && <span className={styles.dot} title={t("ownMode")} />}
        <ChipCaret open={open} />
      </Chip>
      <PopupMenu open={open} onClose={() => setOpen(false)} anchor={pill} placement="top-start" label={t("label")}>
        <MenuGroup label={t("label")}>
          {APPROVAL_MODE_VALUES.map((m) => (
            <MenuItem key={m} radio checked={state.effective === m} onSelect={() => mode.pick(m)} hint={m === state.defaultMode ? t("isDefault") : undefined}>
              <span className={styles.modeName}>{t(m)}</span>
              <span className={styles.modeDesc}>{t(`${m}Desc`)}</span>
            </MenuItem>
          ))}
        </MenuGroup>
        <MenuGroup>
          {own && <MenuItem onSelect={() => mode.pick(null)}>{t("useDefault")}</MenuItem>}
          <MenuItem onSelect={() => navigate("/app/settings#review")}>{t("changeDefault")}</MenuItem>
          {state.effective === "auto" && <MenuItem onSelect={() => navigate("/app/settings#auto-mode")}>{t("exceptions")}</MenuItem>}
        </MenuGroup>
      </PopupMenu>
    </>
  );
}

const TIER_KEY: Record<ModelTier, string> = { smart: "tierSmart", fast: "tierFast" };

export function ModelMenu({ model, thinking, setThinking }: { model: ModelHook; thinking: boolean; setThinking: (on: boolean) => void }) {
  const t = useTranslations("app.chat.composer");
  const [open, setOpen] = useState(false);
  const pill = useRef<HTMLButtonElement>(null);
  const state = model.state;
  if (!state || state.tiers.length === 0) return null;
  const name = state.choice ? t(TIER_KEY[state.choice]) : t("tierDefault");
  return (
    <>
      <Chip
        ref={pill}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-label={`${t("model")}: ${name}`}
        onClick={() => setOpen((o) => !o)}
        data-model-pill={state.choice ?? "default"}
      >
        <AppIcon name="sparkle" size={15} />
        <span>{name}</span>
        <ChipCaret open={open} />
      </Chip>
      <PopupMenu open={open} onClose={() => setOpen(false)} anchor={pill} placement="top-start" label={t("model")}>
        <MenuGroup label={t("model")}>
          <MenuItem radio checked={state.choice === null} onSelect={() => model.pick(null)}>
            {t("tierDefault")}
          </MenuItem>
          {state.tiers.map((tier) => (
            <MenuItem key={tier} radio checked={state.choice === tier} onSelect={() => model.pick(tier)}>
              {t(TIER_KEY[tier])}
            </MenuItem>
          ))}
        </MenuGroup>
        {state.reasoning && (
          <MenuGroup>
            <MenuItem checked={thinking} keepOpen onSelect={() => setThinking(!thinking)}>
              {t("reasoning")}
            </MenuItem>
          </MenuGroup>
        )}
      </PopupMenu>
    </>
  );
}

/** The plain switch shown where the chat has no model menu. */
export function ThinkSwitch({ on, onChange }: { on: boolean; onChange: (on: boolean) => void }) {
  const t = useTranslations("app.chat.composer");
  return (
    <Chip selected={on} aria-pressed={on} onClick={() => onChange(!on)} data-think={on ? "on" : "off"}>
      <AppIcon name="sparkle" size={15} />
      <span>{on ? t("thinking") : t("think")}</span>
    </Chip>
  );
}
