import { StrictMode, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { invoke } from "./bridge";

type Info = { version?: string } | null;

function App() {
  const [info, setInfo] = useState<Info>(null);
  useEffect(() => {
    invoke<Info>("app_info").then(setInfo, () => setInfo(null));
  }, []);
  return (
    <main style={{ fontFamily: "system-ui, sans-serif", padding: 32 }}>
      <h1>Quarn AI</h1>
      <p data-testid="version">{info?.version ? `Version ${info.version}` : "Starting…"}</p>
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
