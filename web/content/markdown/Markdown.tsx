// Agent replies, notes and Markdown documents. The text is prepared (prepare.ts), cut into
// blocks and each block rendered by react-markdown on its own, so a streaming reply re-renders
// only its last block. No raw HTML is rendered (it shows as text); every URL passes
// `markdownUrl`; KaTeX and highlight.js join once loaded (rich.ts).
import { memo, startTransition, useCallback, useDeferredValue, useEffect, useId, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import ReactMarkdown, { type Components, type Options } from "react-markdown";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import type { Element, Root } from "hast";
import { useLocale, useTranslations } from "../../core/i18n";
import { BlockContext, LongTableContext, MessageContext, useMessage, type LongTable, type MessageOptions } from "./context";
import { MarkdownPreparer, displayMath, figureMentions, normalizeMath, singlePdf, TABLE_PAGE_ROWS, type BigFence, type BigTable, type PreparedBlock } from "./prepare";
import {
  classesOf,
  footnoteId,
  rehypeCodeLines,
  rehypeDirection,
  rehypeFootnotes,
  rehypeMathBlocks,
  rehypeMathGlue,
  rehypeTableLabels,
  rehypeWords,
  remarkCallouts,
  remarkDefinitionLists,
} from "./plugins";
import { markdownUrl } from "./refs";
import { useRichPlugins, type RichPlugins } from "./rich";
import { Deferral } from "./defer";
import { cellText, numericColumns, sortRows, splitTableRow, type SortState } from "./table";
import { Pre, MathBox, MathInline } from "./CodeBlock";
import { TableBlock } from "./TableBlock";
import { MdLink, MdListItem, MdParagraph } from "./links";
import { MdImage } from "./images";
import styles from "./Markdown.module.css";

export interface MarkdownProps {
  text: string;
  className?: string;
  /** The text is still arriving: the last block may be unfinished. */
  streaming?: boolean;
  /** Study links inside sentences become cards too (graph and chart blocks always draw). */
  blocks?: boolean;
  /** Product links render as cards; false renders them as plain text. */
  cards?: boolean;
  /** A document: no product links, no media, no reply extras, no web images. */
  document?: boolean;
  /** The whole message this text is part of, for page citations. */
  reply?: string | null;
  /** More of the text has arrived than `text` holds yet (it is revealed at a reading pace). */
  behind?: boolean;
}

/** What one render shows before "Show more": enough for any normal reply, bounded for huge ones. */
const SHOWN_CHARS = 250_000;
const SHOWN_BLOCKS = 4_000;
/** Longer code blocks stay unhighlighted, so one huge block cannot stall the page. */
const HIGHLIGHT_MAX_CHARS = 60_000;

/**
 * A finished reply heavier than this (in block weight) draws its first and last screens at once
 * (blocks up to these many lines, a generous guess of a tall window), and the blocks between as
 * they near the view or when the page is idle.
 */
const DEFER_OVER = 16_000;
const FIRST_SCREEN_LINES = 70;
const LAST_SCREEN_LINES = 50;

/** About how many lines a block takes: its own, and one more per 80 characters. */
function linesOf(block: PreparedBlock): number {
  const text = block.fence ? block.fence.body : block.text;
  let n = 1;
  for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) n++;
  return n + Math.floor(text.length / 80);
}

/** The blocks [from, to) that wait: past the first screen and before the last one. */
function deferredRange(blocks: readonly PreparedBlock[], whole: boolean): [number, number] {
  let total = 0;
  for (const b of blocks) total += b.weight;
  if (total <= DEFER_OVER) return [0, 0];
  let from = 0;
  for (let n = 0; from < blocks.length && n < FIRST_SCREEN_LINES; from++) n += linesOf(blocks[from]!);
  let to = blocks.length;
  // Only the whole text's end is the reply's last screen.
  if (whole) for (let n = 0; to > from && n < LAST_SCREEN_LINES; to--) n += linesOf(blocks[to - 1]!);
  return [from, Math.max(from, to)];
}

/** A text longer than this first paints up to a blank line before it. */
const FIRST_PAINT_CHARS = 24_000;

function firstPart(text: string): string {
  const cut = text.lastIndexOf("\n\n", FIRST_PAINT_CHARS);
  return text.slice(0, cut > FIRST_PAINT_CHARS / 2 ? cut : FIRST_PAINT_CHARS);
}

type PluggableList = NonNullable<Options["rehypePlugins"]>;

const remarkPlugins: NonNullable<Options["remarkPlugins"]> = [
  [remarkGfm, { singleTilde: false }],
  remarkMath,
  remarkCallouts,
  remarkDefinitionLists,
];

function components(): Components {
  return {
    a: MdLink,
    img: MdImage,
    pre: Pre,
    p: MdParagraph,
    li: MdListItem,
    table: TableBlock,
    div: ({ node, children, ...rest }) =>
      node && classesOf(node).includes("frl-math") ? <MathBox tex={String(node.properties?.dataTex ?? "")}>{children}</MathBox> : <div {...rest}>{children}</div>,
    code: ({ node, children, className }) =>
      node && classesOf(node).includes("math-inline") ? <MathInline tex={cellText(node)} /> : <code className={className}>{children}</code>,
    aside: Callout,
    details: Callout,
    summary: CalloutTitle,
  };
}

const COMPONENTS = components();

interface BlockProps {
  text: string;
  openFenceLine: number | null;
  streaming: boolean;
  animate: boolean;
  rich: RichPlugins | null;
  footnotes: ReadonlyMap<string, number>;
  prefix: string;
}

const Block = memo(function Block({ text, openFenceLine, streaming, animate, rich, footnotes, prefix }: BlockProps) {
  const highlight = text.length <= HIGHLIGHT_MAX_CHARS;
  const rehypePlugins = useMemo<PluggableList>(
    () => [
      rehypeMathBlocks,
      ...(rich && highlight ? rich.highlight : []),
      rehypeCodeLines,
      rehypeTableLabels,
      [rehypeFootnotes, { numbers: footnotes, prefix }],
      rehypeMathGlue,
      rehypeDirection,
      ...(animate ? [rehypeWords] : []),
    ],
    [rich, highlight, footnotes, prefix, animate],
  );
  const block = useMemo(() => ({ openFenceLine, streaming }), [openFenceLine, streaming]);
  return (
    <BlockContext.Provider value={block}>
      <ReactMarkdown
        remarkPlugins={remarkPlugins}
        rehypePlugins={rehypePlugins}
        remarkRehypeOptions={{ clobberPrefix: prefix }}
        urlTransform={markdownUrl}
        components={COMPONENTS}
      >
        {text}
      </ReactMarkdown>
    </BlockContext.Provider>
  );
});

/** A code block too long for the parser: cut into lines directly, never highlighted. */
const BigFenceBlock = memo(function BigFenceBlock({ fence }: { fence: BigFence }) {
  const { node, children } = useMemo(() => {
    const code: Element = {
      type: "element",
      tagName: "code",
      properties: { className: fence.lang ? [`language-${fence.lang}`] : [] },
      data: { meta: fence.meta } as Element["data"],
      children: [{ type: "text", value: fence.body }],
    };
    const pre: Element = { type: "element", tagName: "pre", properties: {}, children: [code], position: { start: { line: 1, column: 1 }, end: { line: 1, column: 1 } } };
    (rehypeCodeLines() as (tree: Root) => void)({ type: "root", children: [pre] });
    const lines = code.children.map((span, i) => (
      <span key={i} className={span.type === "element" ? classesOf(span).join(" ") : undefined} data-line={i + 1}>
        {cellText(span)}
      </span>
    ));
    return { node: pre, children: <code className={fence.lang ? `language-${fence.lang}` : undefined}>{lines}</code> };
  }, [fence]);
  const block = useMemo(() => ({ openFenceLine: fence.open ? 1 : null, streaming: fence.open }), [fence.open]);
  return (
    <BlockContext.Provider value={block}>
      <Pre node={node}>{children}</Pre>
    </BlockContext.Provider>
  );
});

/** A table with more rows than one page: only the rows shown are parsed, in the order shown. */
function BigTableBlock({ table, rest }: { table: BigTable; rest: Omit<BlockProps, "text" | "openFenceLine"> }) {
  const locale = useLocale();
  const [sort, setSort] = useState<SortState | null>(null);
  const [limit, setLimit] = useState(TABLE_PAGE_ROWS);
  const head = useMemo(() => splitTableRow(table.head), [table.head]);
  const rows = useMemo(() => table.rows.map(splitTableRow), [table.rows]);
  const numeric = useMemo(() => numericColumns(rows, head.length), [rows, head.length]);
  const active = rest.streaming ? null : sort;
  const order = useMemo(() => sortRows(rows, active, active ? (numeric[active.column] ?? false) : false, locale), [rows, active, numeric, locale]);
  const text = useMemo(
    () => [table.head, table.separator, ...order.slice(0, limit).map((i) => table.rows[i])].join("\n"),
    [table, order, limit],
  );
  const showMore = useCallback(() => setLimit((l) => l + TABLE_PAGE_ROWS), []);
  const value = useMemo<LongTable>(
    () => ({ head, rows, numeric, order, sort: active, setSort, limit, showMore }),
    [head, rows, numeric, order, active, limit, showMore],
  );
  return (
    <LongTableContext.Provider value={value}>
      <Block text={text} openFenceLine={null} {...rest} />
    </LongTableContext.Provider>
  );
}

function Callout({ node, children }: { node?: Element; children?: ReactNode }) {
  const kind = String(node?.properties?.dataKind ?? "");
  // Only the callout step makes these elements; anything else renders as a plain block.
  if (!node || !classesOf(node).includes("frl-callout")) return <div>{children}</div>;
  const role = { role: "note" as const };
  return node.tagName === "details" ? (
    <details className={styles.callout} data-kind={kind} open={node.properties?.open === true} {...role}>
      {children}
    </details>
  ) : (
    <aside className={styles.callout} data-kind={kind} {...role}>
      {children}
    </aside>
  );
}

function CalloutTitle({ node, children }: { node?: Element; children?: ReactNode }) {
  const t = useTranslations("app.markdown.callout");
  const kind = String(node?.properties?.dataKind ?? "");
  const title = String(node?.properties?.dataTitle ?? "");
  if (!node || !classesOf(node).includes("frl-callout-title")) return <summary>{children}</summary>;
  return <summary className={styles.calloutTitle}>{title ? children : t(kind)}</summary>;
}

/** Footnotes of the whole message, once, after its last block. */
function Footnotes({ notes, prefix, rich }: { notes: { label: string; text: string; n: number }[]; prefix: string; rich: RichPlugins | null }) {
  const t = useTranslations("app.markdown");
  const none = useMemo(() => new Map<string, number>(), []);
  if (notes.length === 0) return null;
  return (
    <section className={styles.footnotes} aria-label={t("footnotes")}>
      <ol>
        {notes.map((note) => (
          <li key={note.label} id={footnoteId(prefix, note.label)} value={note.n}>
            <Block text={note.text} openFenceLine={null} streaming={false} animate={false} rich={rich} footnotes={none} prefix={`${prefix}n${note.n}-`} />
          </li>
        ))}
      </ol>
    </section>
  );
}

/** Blocks are rendered in fixed runs, so a new delta re-renders one run and skips the rest. */
const CHUNK_BLOCKS = 64;

function chunks(blocks: PreparedBlock[]): PreparedBlock[][] {
  const out: PreparedBlock[][] = [];
  for (let i = 0; i < blocks.length; i += CHUNK_BLOCKS) out.push(blocks.slice(i, i + CHUNK_BLOCKS));
  return out;
}

interface ChunkProps {
  blocks: PreparedBlock[];
  /** Index of the run's first block in the reply. */
  start: number;
  /** Blocks [from, to) of the reply wait to be drawn (deferral). */
  waitFrom: number;
  waitTo: number;
  deferral: Deferral | null;
  /** The run's last block is the reply's last. */
  lastInReply: boolean;
  streaming: boolean;
  document: boolean;
  rich: RichPlugins | null;
  footnotes: ReadonlyMap<string, number>;
  prefix: string;
}

/** Where waiting starts and ends within the run (only that matters to it). */
const waitIn = (p: ChunkProps) => {
  const end = p.start + p.blocks.length;
  return `${Math.min(Math.max(p.waitFrom, p.start), end)}:${Math.min(Math.max(p.waitTo, p.start), end)}`;
};

const sameChunk = (a: ChunkProps, b: ChunkProps) =>
  a.blocks.length === b.blocks.length &&
  a.start === b.start &&
  a.deferral === b.deferral &&
  waitIn(a) === waitIn(b) &&
  a.blocks.every((block, i) => block === b.blocks[i]) &&
  a.lastInReply === b.lastInReply &&
  (a.streaming === b.streaming || !a.lastInReply) &&
  a.document === b.document &&
  a.rich === b.rich &&
  a.footnotes === b.footnotes &&
  a.prefix === b.prefix;

const BlockChunk = memo(function BlockChunk({ blocks, start, waitFrom, waitTo, deferral, lastInReply, streaming, document, rich, footnotes, prefix }: ChunkProps) {
  return blocks.map((block, i) => {
    const last = lastInReply && i === blocks.length - 1;
    const rest = { streaming: streaming && last, animate: streaming && last && !document, rich, footnotes, prefix };
    const index = start + i;
    return (
      <WaitingBlock key={i} index={index} block={block} deferral={index >= waitFrom && index < waitTo ? deferral : null}>
        <PreparedView block={block} rest={rest} />
      </WaitingBlock>
    );
  });
}, sameChunk);

/** A block; with a deferral, its plain text until the deferral draws it (then drawn for good). */
function WaitingBlock({ index, block, deferral, children }: { index: number; block: PreparedBlock; deferral: Deferral | null; children: ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  const [drawn, setDrawn] = useState(false);
  const waits = deferral !== null && !drawn;
  useLayoutEffect(() => {
    const el = ref.current;
    if (!waits || !el) return;
    return deferral.add(index, el, block.weight, () => startTransition(() => setDrawn(true)));
  }, [waits, deferral, index, block.weight]);
  return (
    <div ref={ref} className={styles.block} dir="auto" data-md-block={index} data-md-waiting={waits || undefined}>
      {waits ? <p className={styles.plain}>{block.fence ? block.fence.body : block.text}</p> : children}
    </div>
  );
}

function PreparedView({ block, rest }: { block: PreparedBlock; rest: Omit<BlockProps, "text" | "openFenceLine"> }) {
  if (block.fence) return <BigFenceBlock fence={block.fence} />;
  if (block.plain) return <p className={styles.plain}>{block.text}</p>;
  if (block.table) return <BigTableBlock table={block.table} rest={{ ...rest, animate: false }} />;
  return <Block text={block.text} openFenceLine={block.openFenceLine} {...rest} />;
}

/** The same map object while its entries stay the same, so unchanged blocks skip rendering. */
function useStableNumbers(numbers: ReadonlyMap<string, number>): ReadonlyMap<string, number> {
  const key = [...numbers].map(([k, n]) => `${n}:${k}`).join("\n");
  // Keyed by the entries, not the object: a new map with the same entries keeps the old one.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  return useMemo(() => numbers, [key]);
}

function useStableNames(names: ReadonlyMap<string, string>): ReadonlyMap<string, string> {
  const key = [...names].map(([k, n]) => `${k}=${n}`).join("\n");
  // eslint-disable-next-line react-hooks/exhaustive-deps
  return useMemo(() => names, [key]);
}

const noSubscribe = () => () => {};
const never = () => false;

/** Renders Markdown with the product's links, math, code, diagrams, charts and media. */
export function Markdown({ text, className, streaming = false, blocks = false, cards = true, document = false, reply = null, behind = false }: MarkdownProps) {
  const t = useTranslations("app.markdown");
  // A long text paints its beginning first and the rest in the background; while text streams
  // in faster than it renders, intermediate versions are skipped.
  const shown = useDeferredValue(text, text.length > FIRST_PAINT_CHARS ? firstPart(text) : undefined);
  const partial = shown !== text;
  const [preparer] = useState(() => new MarkdownPreparer());
  const prepared = useMemo(
    () => preparer.prepare(shown, { streaming: streaming || partial, document, reply }),
    [preparer, shown, streaming, partial, document, reply],
  );
  const rich = useRichPlugins(prepared.needs.code || prepared.needs.math);
  const footnotes = useStableNumbers(prepared.footnoteNumbers);
  const id = useId();
  const prefix = `${id.replace(/[^A-Za-z0-9_-]/g, "")}-`;
  const container = useRef<HTMLDivElement | null>(null);
  const [pages, setPages] = useState(1);
  // Only a reply finished when it first shows waits: one drawn while it streamed stays drawn.
  const [deferral] = useState(() => (streaming || text.length <= DEFER_OVER ? null : new Deferral()));
  useEffect(() => () => deferral?.close(), [deferral]);
  const waiting = useSyncExternalStore(deferral?.subscribe ?? noSubscribe, deferral?.waiting ?? never);

  const names = useStableNames(prepared.fileNames);
  // The reply's one PDF and the figures it mentions, once the reply is whole.
  const whole = document || streaming ? null : (reply ?? text);
  const paperKey = useMemo(() => {
    const pdf = whole ? singlePdf(whole) : null;
    return pdf ? [pdf, ...figureMentions(whole!).map((m) => `${m.kind === "table" ? "Table" : "Figure"} ${m.n}`)].join("\n") : "";
  }, [whole]);
  const paper = useMemo(() => (paperKey ? { id: paperKey.split("\n")[0]!, mentions: paperKey.split("\n").slice(1) } : null), [paperKey]);
  const message = useMemo<MessageOptions>(
    () => ({ prefix, document, cards, blocks, container, fileNames: names, paper }),
    [prefix, document, cards, blocks, names, paper],
  );

  const all = prepared.blocks;
  let count = 0;
  let chars = 0;
  // Blocks count by what they cost to draw, so a reply dense with emphasis or formulas shows less at once.
  const size = (b: PreparedBlock) => b.weight;
  while (count < all.length && (count === 0 || (chars + size(all[count]!) <= SHOWN_CHARS * pages && count < SHOWN_BLOCKS * pages))) {
    chars += size(all[count]!);
    count++;
  }
  const more = count < all.length;
  const [waitFrom, waitTo] = useMemo(() => (deferral ? deferredRange(all, !partial) : [0, 0]), [deferral, all, partial]);

  return (
    <MessageContext.Provider value={message}>
      {/* data-partial: some text is still to be drawn (the deferred render has not caught up, or
          blocks past the first screen wait to be drawn);
          data-revealing: more has arrived than `text` holds yet. */}
      <div
        ref={container}
        className={[`frl-md`, styles.md, className].filter(Boolean).join(" ")}
        data-streaming={streaming || undefined}
        data-partial={partial || waiting || undefined}
        data-revealing={behind || undefined}
      >
        {chunks(all.slice(0, count)).map((run, k) => (
          <BlockChunk
            key={k}
            blocks={run}
            start={k * CHUNK_BLOCKS}
            waitFrom={waitFrom}
            waitTo={waitTo}
            deferral={deferral}
            lastInReply={k * CHUNK_BLOCKS + run.length === all.length}
            streaming={streaming}
            document={document}
            rich={rich}
            footnotes={footnotes}
            prefix={prefix}
          />
        ))}
        {more && (
          <button type="button" className={styles.more} onClick={() => setPages((p) => p + 1)} title={t("showMoreHint")}>
            {t("showMore")}
          </button>
        )}
        {!more && <Footnotes notes={prepared.footnotes} prefix={prefix} rich={rich} />}
      </div>
    </MessageContext.Provider>
  );
}

// The namespace's helpers, as other areas reach them.
Markdown.cellText = cellText;
Markdown.displayMath = displayMath;
Markdown.normalizeMath = normalizeMath;

export { useMessage };
