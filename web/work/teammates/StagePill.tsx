// A teammate's stage as a pill, shared by the work pages.

import { useTranslations } from "../../core/i18n/provider";
import type { AppIconName } from "../../kit/icons/app";
import type { Tone } from "../../kit/states";
import { WorkBadge } from "../kit";
import { stageOf } from "./logic";

const LOOK: Readonly<Record<string, [Tone, AppIconName]>> = {
  shadow: ["accent", "eye"],
  supervised: ["warning", "shield"],
  autonomous: ["success", "bolt"],
  paused: ["neutral", "stop"],
};

export function StagePill({ stage }: { stage: unknown }) {
  const t = useTranslations("app.work.teammates.stage");
  const s = stageOf(stage);
  const [tone, icon] = Object.hasOwn(LOOK, s) ? LOOK[s]! : (["neutral", "edit"] as const);
  return (
    <span data-stage={s}>
      <WorkBadge tone={tone} icon={icon}>
        {t(s)}
      </WorkBadge>
    </span>
  );
}
