// A research paper linked in a reply: its title, authors, abstract, the figures the reply
// mentions and its length; reading opens it at a page.

import { useTranslations } from "../../core/i18n";
import { Button } from "../../kit";
import type { PreviewItem } from "./body";
import { usePreviewClient } from "./client";
import { usePdf } from "./PdfBody";
import { mentionedFigures, paperShown, type Paper } from "./reader/paper";
import { useDocumentText } from "./reader/useText";
import styles from "./reader/reader.module.css";

export interface PaperCardProps {
  item: PreviewItem;
  /** Figure and table labels the message mentions ("Figure 2", "Table 1"). */
  mentions: string[];
  onRead(page: number): void;
}

export function PaperCard(props: PaperCardProps) {
  const client = usePreviewClient();
  return client ? <LoadedPaperCard {...props} client={client} /> : null;
}

function LoadedPaperCard({ item, mentions, onRead, client }: PaperCardProps & { client: NonNullable<ReturnType<typeof usePreviewClient>> }) {
  const pdf = usePdf(client, item);
  const { paper } = useDocumentText(pdf.value?.doc ?? null);
  if (!paperShown(paper)) return null;
  return <PaperSummary paper={paper} mentions={mentions} onRead={onRead} />;
}

export function PaperSummary({ paper, mentions, onRead }: { paper: Paper; mentions: readonly string[]; onRead(page: number): void }) {
  const t = useTranslations("app.preview.reader");
  const figures = mentionedFigures(paper, mentions);
  return (
    <article className={styles.paperCard} data-paper-card="">
      <h3 className={styles.paperTitle}>{paper.title}</h3>
      {paper.authors.length > 0 && <p className={styles.paperAuthors}>{paper.authors.join(", ")}</p>}
      <p className={styles.paperAbstract}>{paper.abstract}</p>
      {figures.length > 0 && (
        <ul className={styles.paperFigures}>
          {figures.map((f) => (
            <li key={f.label}>
              <button type="button" className={styles.linkish} onClick={() => onRead(f.page)}>
                <strong>{f.label}</strong> {f.caption}
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className={styles.paperFoot}>
        <span>{t("pages", { n: paper.pages })}</span>
        <Button size="sm" onClick={() => onRead(1)}>
          {t("read")}
        </Button>
      </div>
    </article>
  );
}

export default PaperCard;
