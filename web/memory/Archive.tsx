// The archive: facts that left memory by themselves, with why each left; a fact can be restored
// to its place or deleted for good. Read when first opened and after every change.

import { useEffect, useState } from "react";
import { errorMessage } from "../core/client/errors";
import { useTranslations, type Translator } from "../core/i18n";
import { useApp } from "../core/session/context";
import { Button } from "../kit/Button";
import { confirmDialog } from "../kit/confirm";
import { cx } from "../kit/cx";
import { CollapsibleSection } from "../kit/collapsible";
import { ErrorNotice, SkeletonRows } from "../kit/states";
import { readArchive, type ArchivedFact } from "./model";
import { toSecondPerson } from "./wording";
import type { Run } from "./load";
import styles from "./knows.module.css";


/** Why a fact left memory, in the reader's words. */
export function whyArchived(a: ArchivedFact, t: Translator): string {
  const by = a.by ? toSecondPerson(a.by) : "";
  switch (a.reason) {
    case "expired":
      return t("memory.whyExpired");
    case "replaced":
      return by ? t("memory.whyReplaced", { text: by }) : t("memory.whyReplacedPlain");
    case "merged":
      return by ? t("memory.whyMerged", { text: by }) : t("memory.whyMergedPlain");
    case "project":
      return t("memory.whyProject");
    case "review_removed":
      return t("sweep.whyRemoved");
    case "review_fixed":
      return t("sweep.whyFixed", { text: by });
    default:
      return "";
  }
}

export function Archive({ version, run, busy, onRestored }: { version: number; run: Run; busy: string | null; onRestored: (path: string) => void }) {
  const t = useTranslations("app.knows");
  const app = useApp();
  const [open, setOpen] = useState(false);
  const [items, setItems] = useState<ArchivedFact[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [asked, setAsked] = useState(0);

  useEffect(() => {
    if (!open) return;
    let on = true;
    app.client.memoryArchive().then(
      (answer) => {
        if (!on) return;
        setItems(readArchive(answer));
        setError(null);
      },
      (err: unknown) => on && setError(errorMessage(err)),
    );
    return () => {
      on = false;
    };
  }, [open, version, asked, app.client]);

  const restore = (a: ArchivedFact) =>
    run(
      `restore:${a.id}`,
      async () => {
        await app.client.restoreArchivedFact(a.id);
        onRestored(a.path);
      },
      t("memory.restored", { path: a.path.split("/").join(" / ") }),
    );
  const forget = async (a: ArchivedFact) => {
    if (!(await confirmDialog({ title: t("memory.deleteForGoodTitle"), body: t("memory.deleteForGoodBody"), confirmLabel: t("memory.deleteForGood"), danger: true }))) return;
    await run(`forget:${a.id}`, () => app.client.deleteArchivedFact(a.id), t("memory.deletedForGood"));
  };

  return (
    <CollapsibleSection title={t("memory.archive")} count={items?.length} open={open} onToggle={setOpen} className={styles.archive}>
      <p className={styles.hint}>{t("memory.archiveBody")}</p>
      {error && !items ? (
        <ErrorNotice text={error} onRetry={() => setAsked((n) => n + 1)} />
      ) : !items ? (
        <SkeletonRows count={2} />
      ) : items.length === 0 ? (
        <p className={styles.muted}>{t("memory.archiveEmpty")}</p>
      ) : (
        <ul className={styles.facts} data-archive="">
          {items.map((a) => (
            <li key={a.id} className={styles.fact} data-archived={a.text}>
              <div className={styles.factMain}>
                <p className={cx(styles.factText, styles.archivedText)}>{toSecondPerson(a.text)}</p>
                <div className={styles.factMeta}>
                  <span className={styles.badge}>{a.path.split("/").join(" / ")}</span>
                  <span className={styles.muted}>{whyArchived(a, t)}</span>
                </div>
              </div>
              <div className={styles.factActions}>
                <Button size="sm" variant="quiet" disabled={busy !== null} onClick={() => void restore(a)}>
                  {t("memory.restore")}
                </Button>
                <Button size="sm" variant="quiet" disabled={busy !== null} onClick={() => void forget(a)}>
                  {t("memory.deleteForGood")}
                </Button>
              </div>
            </li>
          ))}
        </ul>
      )}
    </CollapsibleSection>
  );
}
