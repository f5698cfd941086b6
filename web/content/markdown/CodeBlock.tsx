// Code blocks (language, file title, wrap, copy, line numbers, folding, diff lines), display
// math with "Copy LaTeX", and the fences that are diagrams or plots.
import { Children, cloneElement, isValidElement, useLayoutEffect, useRef, useState, type ReactElement, type ReactNode } from "react";
import type { Element } from "hast";
import { useTranslations } from "../../core/i18n";
import { useBlock } from "./context";
import { codeLang, codeText } from "./plugins";
import { COLLAPSE_AFTER_LINES, NUMBER_FROM_LINES, languageName, parseCodeMeta } from "./code";
import { CopyButton } from "./CopyButton";
import { useRichPlugins, useTypeset } from "./rich";
import { GraphBlock } from "./GraphBlock";
import { MermaidBlock } from "./MermaidBlock";
import styles from "./Code.module.css";
import hl from "./Highlight.module.css";

/** Lines a folded block keeps in the page (it shows fewer): long blocks stay cheap until opened. */
const FOLDED_LINES = 20;

/** The code element with only its first (or, while streaming, last) lines. */
function foldLines(children: ReactNode, fromEnd: boolean): ReactNode {
  const code = Children.toArray(children).find(isValidElement) as ReactElement<{ children?: ReactNode }> | undefined;
  if (!code) return children;
  const lines = Children.toArray(code.props.children);
  if (lines.length <= FOLDED_LINES) return children;
  return cloneElement(code, undefined, fromEnd ? lines.slice(-FOLDED_LINES) : lines.slice(0, FOLDED_LINES));
}

export function Pre({ node, children }: { node?: Element; children?: ReactNode }) {
  const block = useBlock();
  const code = node?.children.find((c): c is Element => c.type === "element" && c.tagName === "code");
  if (!node || !code) return <pre>{children}</pre>;
  const lang = codeLang(code);
  // Only the block's last fence can be the one still streaming.
  const open = block.openFenceLine !== null && node.position?.start.line === block.openFenceLine;
  if (lang === "mermaid") return <MermaidBlock source={codeText(code)} streaming={open} />;
  if (lang === "graph" || lang === "chart") return <GraphBlock lang={lang} body={codeText(code)} complete={!open} />;
  const meta = (code.data as { meta?: string } | undefined)?.meta;
  return (
    <CodeBlock lang={lang} meta={meta ?? null} lines={Number(code.properties?.dataLines ?? 0)} text={() => codeText(code)} streaming={open}>
      {children}
    </CodeBlock>
  );
}

export interface CodeBlockProps {
  lang: string;
  meta: string | null;
  lines: number;
  text: () => string;
  streaming: boolean;
  children?: ReactNode;
}

export function CodeBlock({ lang, meta, lines, text, streaming, children }: CodeBlockProps) {
  const t = useTranslations("app.markdown.code");
  const [wrap, setWrap] = useState(false);
  const [expanded, setExpanded] = useState(false);
  const scroller = useRef<HTMLDivElement | null>(null);
  const title = parseCodeMeta(meta).title;
  const foldable = lines > COLLAPSE_AFTER_LINES;
  const collapsed = foldable && !expanded;

  // A folded block that is still streaming keeps its newest lines in view.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (el && collapsed && streaming) el.scrollTop = el.scrollHeight;
  });

  return (
    <div className={`${styles.code} ${hl.hl}`} data-lang={lang || undefined}>
      <div className={styles.head}>
        <span className={styles.lang}>{lang ? languageName(lang) : t("label")}</span>
        {title && (
          <span className={styles.title} title={title}>
            {title}
          </span>
        )}
        <span className={styles.tools}>
          <button type="button" className={styles.tool} aria-pressed={wrap} onClick={() => setWrap((w) => !w)}>
            {t("wrap")}
          </button>
          <CopyButton className={styles.tool} text={text} label={t("copy")} short />
        </span>
      </div>
      <div
        ref={scroller}
        className={[styles.scroll, collapsed ? styles.collapsed : "", collapsed && streaming ? styles.following : ""].join(" ")}
        data-numbered={lines >= NUMBER_FROM_LINES || undefined}
        data-wrap={wrap || undefined}
        // Lines wider than the block scroll sideways: the keys reach them through the focus.
        tabIndex={0}
        role="region"
        aria-label={title || (lang ? languageName(lang) : t("label"))}
      >
        <pre className={styles.pre}>{collapsed ? foldLines(children, streaming) : children}</pre>
      </div>
      {foldable && (
        <button type="button" className={styles.fold} aria-expanded={expanded} onClick={() => setExpanded((e) => !e)}>
          {expanded ? t("showLess") : t("showAll", { count: lines })}
        </button>
      )}
    </div>
  );
}

/** A formula drawn by KaTeX once it has loaded; its TeX as code until then (or if it never does, or it is too large). */
function Formula({ tex, display, fallback }: { tex: string; display: boolean; fallback: ReactNode }) {
  const html = useTypeset(useRichPlugins(true), tex, display);
  if (html === null) return <>{fallback}</>;
  const Tag = display ? "div" : "span";
  // KaTeX's markup with trust off: escaped text, no links, no HTML extensions.
  return <Tag className={display ? styles.katexBlock : undefined} dangerouslySetInnerHTML={{ __html: html }} />;
}

export function MathInline({ tex }: { tex: string }) {
  return <Formula tex={tex} display={false} fallback={<code className="math-inline">{tex}</code>} />;
}

/** Display math: the formula (or its TeX while KaTeX loads) with "Copy LaTeX". */
export function MathBox({ tex, children }: { tex: string; children?: ReactNode }) {
  const t = useTranslations("app.markdown.math");
  return (
    <div className={styles.math}>
      <div className={styles.formula}>
        <Formula tex={tex} display fallback={children} />
      </div>
      <CopyButton className={styles.mathCopy} text={() => tex} label={t("copy")} />
    </div>
  );
}
