// Test page of the composer (composer.e2e.mjs): the composer at the foot of a conversation area
// inside the drop zone, over the local service (?api=&edge=, ?chat= ("new" for none),
// ?streaming=1, ?theme=). `send` and `stop` are recorded in window.composerPage, which also
// switches the running turn.

import { useEffect, useMemo, useRef, useState } from "react";
import { createRoot } from "react-dom/client";
import type { AmbrelClient } from "../core/client";
import { LocaleRoot } from "../core/i18n/provider";
import { AppContext, type AppContextValue, type AppUser } from "../core/session/context";
import { Toasts } from "../app/root/Toasts";
import { ToastStore } from "../core/session/toasts";
import { Composer, DropZone, type ComposerFile, type ComposerHandle, type SendOptions } from "../conversation/composer";
import { serviceFromAddress, signedInClient } from "./service-client";
import "../core/theme/tokens.css";
import "../core/theme/base.css";
import "./composer-pages.css";

const params = new URLSearchParams(location.search);
document.documentElement.dataset.theme = params.get("theme") === "dark" ? "dark" : "light";
const CHAT = params.get("chat") === "new" ? null : (params.get("chat") ?? "s_composer");
serviceFromAddress(params);

interface Sent {
  text: string;
  files: ComposerFile[];
  options?: SendOptions;
}

declare global {
  interface Window {
    composerPage?: {
      sent: Sent[];
      stops: number;
      setStreaming(on: boolean): void;
      setSuggestion(text: string | null): void;
      handle(): ComposerHandle | null;
    };
  }
}

const toasts = new ToastStore();
const sent: Sent[] = [];
let stops = 0;

function Page({ client, user }: { client: AmbrelClient; user: AppUser }) {
  const [streaming, setStreaming] = useState(params.get("streaming") === "1");
  const [suggestion, setSuggestion] = useState<string | null>(null);
  const [log, setLog] = useState<string[]>([]);
  const composer = useRef<ComposerHandle>(null);

  useEffect(() => {
    window.composerPage = { sent, get stops() { return stops; }, setStreaming, setSuggestion, handle: () => composer.current };
  }, []);

  const app = useMemo(
    () =>
      ({
        client,
        user,
        toast: toasts.show,
        dismissToast: toasts.dismiss,
        onEvent: () => () => {},
        instance: null,
      }) as unknown as AppContextValue,
    [client, user],
  );

  return (
    <AppContext.Provider value={app}>
      <DropZone className="foot-page" onFiles={(files) => composer.current?.addFiles(files)}>
        <div className="foot-column">
          <ul className="foot-log" data-log="">
            {log.map((text, i) => (
              <li key={i}>{text}</li>
            ))}
          </ul>
          <Composer
            ref={composer}
            chatId={CHAT}
            streaming={streaming}
            lastUserText={log.at(-1) ?? null}
            suggestion={suggestion}
            send={(text, files, options) => {
              sent.push({ text, files, ...(options ? { options } : {}) });
              setLog((l) => [...l, text]);
            }}
            stop={() => {
              stops += 1;
              setStreaming(false);
            }}
          />
        </div>
      </DropZone>
      <Toasts store={toasts} />
    </AppContext.Provider>
  );
}

function Boot() {
  const [ready, setReady] = useState<{ client: AmbrelClient; user: AppUser } | null>(null);
  useEffect(() => {
    void signedInClient().then(async (client) => {
      const me = (await client.me()) as { user?: AppUser };
      setReady({ client, user: me.user ?? {} });
    });
  }, []);
  return ready ? <Page client={ready.client} user={ready.user} /> : null;
}

createRoot(document.getElementById("root")!).render(
  <LocaleRoot>
    <Boot />
  </LocaleRoot>,
);
