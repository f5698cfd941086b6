// A copy button that says "Copied" for a moment after it worked. It reads "Copy" where its
// place says what it copies (a code block's head), else its full label ("Copy LaTeX").
import { useEffect, useRef, useState, type ReactNode } from "react";
import { copyText } from "../../kit";
import { useTranslations } from "../../core/i18n";

const COPIED_MS = 1_600;

export function CopyButton({ text, label, className, children, short = false }: { text: () => string; label: string; className?: string; children?: ReactNode; short?: boolean }) {
  const t = useTranslations("app.markdown");
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const copy = async () => {
    if (!(await copyText(text()))) return;
    setCopied(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };
  return (
    <button type="button" className={className} onClick={() => void copy()} aria-label={copied ? t("copied") : label} title={label}>
      {children}
      <span aria-live="polite">{copied ? t("copied") : short ? t("copy") : label}</span>
    </button>
  );
}
