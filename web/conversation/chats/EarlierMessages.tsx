// Above a long chat's rows: shows more of them, on a click or when the top of the thread comes
// near. It stays (empty) once everything shows, so the rows in view keep their place after the
// last read too.

import { useEffect, useLayoutEffect, useRef } from "react";
import { useTranslations } from "../../core/i18n";
import { Button } from "../../kit/Button";
import styles from "./chats.module.css";

/** How near the top of the scroller the sentinel starts the read. */
const NEAR_TOP_PX = 1_200;

export function EarlierMessages({ state, onLoad }: { state: "more" | "loading" | "failed" | null; onLoad: () => void }) {
  const t = useTranslations("app.chats.earlier");
  const sentinel = useRef<HTMLDivElement>(null);
  // The distance from the bottom before the read, so the rows in view stay in place after it.
  const fromBottom = useRef<number | null>(null);
  const scroller = () => sentinel.current?.closest<HTMLElement>('[data-testid="scroller"]') ?? null;
  const load = () => {
    const el = scroller();
    fromBottom.current = el ? el.scrollHeight - el.scrollTop : null;
    onLoad();
  };
  const loadRef = useRef(load);
  const observer = useRef<IntersectionObserver | null>(null);
  useLayoutEffect(() => {
    loadRef.current = load;
    const el = scroller();
    if (state !== "loading" && el && fromBottom.current !== null) {
      el.scrollTop = el.scrollHeight - fromBottom.current;
      fromBottom.current = null;
      // Looked at again after each read: a sentinel still near the top asks for more.
      if (sentinel.current && observer.current) {
        observer.current.unobserve(sentinel.current);
        observer.current.observe(sentinel.current);
      }
    }
  });
  useEffect(() => {
    const el = sentinel.current;
    if (!el || state !== "more" || typeof IntersectionObserver === "undefined") return;
    const seen = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && loadRef.current(), {
      root: el.closest('[data-testid="scroller"]'),
      rootMargin: `${NEAR_TOP_PX}px 0px 0px 0px`,
    });
    seen.observe(el);
    observer.current = seen;
    return () => {
      seen.disconnect();
      observer.current = null;
    };
  }, [state]);
  if (state === null) return <div ref={sentinel} />;
  return (
    <div className={styles.earlier} ref={sentinel} data-earlier={state}>
      {state === "loading" ? (
        <span role="status">{t("loading")}</span>
      ) : (
        <>
          {state === "failed" && <span role="alert">{t("failed")}</span>}
          <Button size="sm" variant="quiet" onClick={load}>
            {t("load")}
          </Button>
        </>
      )}
    </div>
  );
}
