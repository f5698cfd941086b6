// The area's home until it is built: its name and a line saying it is on its way.

import { useTranslations } from "../core/i18n/provider";
import { WorkPage, WorkPageHeader } from "./kit";

export default function WorkHomePlaceholder() {
  const t = useTranslations("app.work.root.nav");
  const coming = useTranslations("app.shell.coming");
  return (
    <WorkPage>
      <div data-page="work-home">
        <WorkPageHeader title={t("home")} lede={coming("body")} />
      </div>
    </WorkPage>
  );
}
