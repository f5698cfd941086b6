// Test page of the chat browser suite (chat.e2e.mjs): the real boot of a browser page (the web
// host) against the local service whose addresses the suite puts in `window.__e2eConfig`.

import "../../../core/theme/tokens.css";
import "../../../core/theme/base.css";
import { bootWindow } from "../../../app/start/boot-window";

const page = window as unknown as { __e2eConfig?: { apiUrl: string; edgeUrl: string } };
const meta = document.createElement("meta");
meta.name = "quarn-runtime";
meta.content = JSON.stringify({ apiUrl: page.__e2eConfig?.apiUrl, edgeUrl: page.__e2eConfig?.edgeUrl });
document.head.append(meta);

bootWindow({ desktop: false });
