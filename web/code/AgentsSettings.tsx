// The coding agents' cards as the settings page shows them ("#agents"): sign-in, keys, tests
// and usage of each agent, the same cards as the workbench's.

import { useTranslations } from "../core/i18n/provider";
import { PageSection } from "../kit/page";
import { AgentCards } from "./AgentCards";
import { useAgentsController } from "./agentsController";
import { useAgentsApi } from "./useAgentsApi";

export function AgentsSettings() {
  const t = useTranslations("app.code.agents");
  const api = useAgentsApi();
  const { controller, state } = useAgentsController(api);
  return (
    <div id="agents-cards" data-agents>
      <PageSection title={t("title")}>
        <AgentCards controller={controller} state={state} />
      </PageSection>
    </div>
  );
}
