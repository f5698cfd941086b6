// A part of the thread (a row, or a text inside a row) that fails to draw shows a short note with
// its text to copy in its own place; the rest of the chat keeps working. The next version of the
// part (a streamed row changes with every piece) is tried again.

import { Component, useState, type ReactNode } from "react";
import { useTranslations } from "../../core/i18n";
import { IconButton, copyText } from "../../kit";
import { CheckIcon, CopyIcon } from "../../kit/glyphs";
import type { T } from "./steps";
import styles from "./messages.module.css";

function PartFailed({ text }: { text: string }) {
  const t = useTranslations("app.messages") as T;
  const [copied, setCopied] = useState(false);
  return (
    <div className={styles.partFailed} role="note" data-testid="part-failed">
      <span>{t("partFailed")}</span>
      {text.trim() !== "" && (
        <IconButton
          label={copied ? t("copied") : t("copy")}
          size="sm"
          onClick={() => {
            void copyText(text);
            setCopied(true);
          }}
        >
          {copied ? <CheckIcon size={14} /> : <CopyIcon size={14} />}
        </IconButton>
      )}
    </div>
  );
}

interface Props {
  /** A new value (the part's model object) clears a caught failure. */
  part: unknown;
  /** The part's text, offered to copy when it cannot be shown. */
  text: string;
  children?: ReactNode;
}

interface State {
  failed: boolean;
  part: unknown;
}

export class PartBoundary extends Component<Props, State> {
  state: State = { failed: false, part: this.props.part };

  static getDerivedStateFromError(): Partial<State> {
    return { failed: true };
  }

  static getDerivedStateFromProps(props: Props, state: State): Partial<State> | null {
    return Object.is(props.part, state.part) ? null : { part: props.part, failed: false };
  }

  componentDidCatch(error: unknown): void {
    console.error("[quarn] a part of the chat could not be drawn:", error);
  }

  render(): ReactNode {
    return this.state.failed ? <PartFailed text={this.props.text} /> : this.props.children;
  }
}
