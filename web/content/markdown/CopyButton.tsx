// The page kit's copy button as the Markdown blocks use it: it reads "Copy" where its place says
// what it copies (a code block's head), else its full label ("Copy LaTeX"), with the blocks' own
// words and time.
import type { ReactNode } from "react";
import { CopyButton as KitCopyButton } from "../../kit/copy";
import { useTranslations } from "../../core/i18n";

const COPIED_MS = 1_600;

export function CopyButton({ text, label, className, children, short = false }: { text: () => string; label: string; className?: string; children?: ReactNode; short?: boolean }) {
  const t = useTranslations("app.markdown");
  return (
    <KitCopyButton text={text} label={label} idle={short ? t("copy") : label} copiedLabel={t("copied")} ms={COPIED_MS} className={className}>
      {children}
    </KitCopyButton>
  );
}
