// The button a chat row shows on the agent's browser and computer steps: it opens the chat's live
// screens on the device or tab the step worked on.

import { useTranslations } from "../../core/i18n";
import { Button } from "../../kit";
import type { ToolCall } from "../../conversation";
import { askToWatch, watchAskOf } from "./watch";

export function WatchButton({ call, kind }: { call: ToolCall; kind: "browser" | "computer" }) {
  const t = useTranslations("app.screens");
  const ask = watchAskOf(call, kind);
  const label = kind === "computer" ? (ask.name ? t("watchLiveOn", { name: ask.name }) : t("watchLive")) : call.status === "running" ? t("watchStep") : t("viewStep");
  return (
    <Button size="sm" variant="quiet" onClick={() => askToWatch(ask)} data-watch-step={kind}>
      {label}
    </Button>
  );
}
