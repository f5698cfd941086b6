// Links of rendered text: in-message anchors, in-app paths, web links (opened outside, with no
// referrer) and the product's links, which become file chips, page citations, players, download
// and title cards, or study cards. In documents product links are plain text.
import type { MouseEvent, ReactNode } from "react";
import type { Element, ElementContent } from "hast";
import { useTranslations } from "../../core/i18n";
import { Link } from "../../core/router/router";
import { useMessage } from "./context";
import { linkKind, parseDownloadRef, parseFileRef, parseStudyRef, parseTitleRef, mediaStreamPath, type LinkKind } from "./refs";
import { cellText } from "./table";
import { DownloadCard, FileChip, MediaPlayer, StudyChip, TitleCard } from "./media";
import styles from "./Markdown.module.css";

const PRODUCT: ReadonlySet<LinkKind> = new Set(["file", "media", "download", "title", "study"]);

function scrollToAnchor(event: MouseEvent<HTMLAnchorElement>, container: HTMLElement | null, href: string) {
  event.preventDefault();
  let id = href.slice(1);
  try {
    id = decodeURIComponent(id);
  } catch {
    // keep the raw fragment
  }
  const target = id && container ? container.querySelector(`[id="${CSS.escape(id)}"]`) : null;
  const reduce = typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
  target?.scrollIntoView({ block: "start", behavior: reduce ? "auto" : "smooth" });
}

const isExternal = (href: string) => {
  try {
    return new URL(href, location.href).origin !== location.origin;
  } catch {
    return true;
  }
};

export function MdLink({ href, children, node }: { href?: string; children?: ReactNode; node?: Element }) {
  const t = useTranslations("app.markdown");
  const { document, cards, blocks, container } = useMessage();
  const url = href ?? "";
  const kind = linkKind(url);
  const label = node ? cellText(node).trim() : "";

  if (kind === null) return <span className={styles.deadLink}>{children}</span>;
  if (PRODUCT.has(kind) && (document || !cards)) return <span>{children}</span>;

  switch (kind) {
    case "anchor":
      return (
        <a href={url} onClick={(e) => scrollToAnchor(e, container.current, url)}>
          {children}
        </a>
      );
    case "app":
      // In-app paths go through the router, not a page load.
      return <Link href={url}>{children}</Link>;
    case "web": {
      const outside = isExternal(url);
      return (
        <a href={url} target="_blank" rel="noopener noreferrer" referrerPolicy="no-referrer">
          {children}
          {outside && (
            <span className={styles.outbound} aria-label={t("opensOutside")} role="img">
              ↗
            </span>
          )}
        </a>
      );
    }
    case "file": {
      const ref = parseFileRef(url)!;
      return <FileChip id={ref.id} page={ref.page} name={label}>{children}</FileChip>;
    }
    case "media":
      return <MediaPlayer path={mediaStreamPath(url)!} name={label} />;
    case "download":
      return <DownloadCard id={parseDownloadRef(url)!} />;
    case "title":
      return <TitleCard id={parseTitleRef(url)!} />;
    case "study": {
      const ref = parseStudyRef(url)!;
      return <StudyChip kind={ref.kind} id={ref.id} label={label} card={blocks} />;
    }
  }
}

const SEPARATOR = /^[\s,;·|•–—-]*$/;

/** The links of a paragraph that holds nothing else (separators aside), else null. */
function onlyLinks(node: Element): Element[] | null {
  const links: Element[] = [];
  for (const child of node.children as ElementContent[]) {
    if (child.type === "text" && SEPARATOR.test(child.value)) continue;
    if (child.type === "element" && child.tagName === "a") links.push(child);
    else return null;
  }
  return links.length ? links : null;
}

const hrefOf = (a: Element) => String(a.properties?.href ?? "");
const BLOCK_KINDS: ReadonlySet<LinkKind> = new Set(["media", "download", "title"]);

/** A row of file cards for a line (paragraph or list item) made only of file links, else null. */
function fileCardRow(links: Element[] | null): ReactNode {
  if (!links || !links.every((a) => linkKind(hrefOf(a)) === "file" && parseFileRef(hrefOf(a))?.page === null)) return null;
  return (
    <div className={styles.fileRow}>
      {links.map((a, i) => (
        <FileChip key={i} id={parseFileRef(hrefOf(a))!.id} page={null} name={cellText(a).trim()} card />
      ))}
    </div>
  );
}

/**
 * Paragraphs: one made only of file links is a row of file cards; a study link on a line of its
 * own is a study card; a paragraph holding a player or card is a block, not a <p>.
 */
export function MdParagraph({ node, children, ...rest }: { node?: Element; children?: ReactNode; dir?: string }) {
  const { document, cards } = useMessage();
  if (!node || document || !cards) return <p {...rest}>{children}</p>;
  const links = onlyLinks(node);
  const kinds = links?.map((a) => linkKind(hrefOf(a)));
  const row = fileCardRow(links);
  if (row) return row;
  if (links?.length === 1 && kinds![0] === "study") {
    const ref = parseStudyRef(hrefOf(links[0]!))!;
    return <StudyChip kind={ref.kind} id={ref.id} label={cellText(links[0]!).trim()} card />;
  }
  const holdsBlock = node.children.some((c) => c.type === "element" && c.tagName === "a" && BLOCK_KINDS.has(linkKind(hrefOf(c)) as LinkKind));
  return holdsBlock ? (
    <div className={styles.para} {...rest}>
      {children}
    </div>
  ) : (
    <p {...rest}>{children}</p>
  );
}

/** List items: one made only of file links shows them as cards, as a paragraph of them does. */
export function MdListItem({ node, children, ...rest }: { node?: Element; children?: ReactNode; className?: string }) {
  const { document, cards } = useMessage();
  const row = node && !document && cards ? fileCardRow(onlyLinks(node)) : null;
  return row ? (
    <li {...rest} className={styles.fileItem}>
      {row}
    </li>
  ) : (
    <li {...rest}>{children}</li>
  );
}
