// /app/memory, "What Quarn knows": what the assistant remembers about the user and the skills it
// uses, as two tabs chosen by the query `tab` ("skills"; anything else is memory).

import { useTranslations } from "../core/i18n/provider";
import { useRouter, useSearchParams } from "../core/router/router";
import { Segmented } from "../kit/controls";
import { Page, PageHead, PageScroll } from "../kit/page";
import { MemoryTab } from "./MemoryTab";
import { SkillsTab } from "./SkillsTab";
import styles from "./knows.module.css";

type Tab = "memory" | "skills";

export default function KnowsPage() {
  const t = useTranslations("app.knows");
  const router = useRouter();
  const tab: Tab = useSearchParams().get("tab") === "skills" ? "skills" : "memory";
  return (
    <Page className={styles.page}>
      <PageScroll wide>
        <section data-page="memory" data-tab={tab} aria-labelledby="knows-title">
          <PageHead
            title={<span id="knows-title">{t("title")}</span>}
            lead={t("description")}
            actions={
              <Segmented<Tab>
                label={t("tabs.label")}
                value={tab}
                onChange={(next) => router.replace(next === "skills" ? "/app/memory?tab=skills" : "/app/memory", { scroll: false })}
                options={[
                  { value: "memory", label: t("tabs.memory") },
                  { value: "skills", label: t("tabs.skills") },
                ]}
              />
            }
          />
          {tab === "skills" ? <SkillsTab /> : <MemoryTab />}
        </section>
      </PageScroll>
    </Page>
  );
}
