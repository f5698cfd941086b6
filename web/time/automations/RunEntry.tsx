// One run of a run history, as an automation's history and an agent's activity list it: a head
// that opens it (its status, what the list shows of it, a chevron) and, open, its details, a Stop
// while it runs, and links to where it leads, its chat last.

import { Fragment, type ReactNode } from "react";
import { chatPath } from "../../core/router/paths";
import { Link } from "../../core/router/router";
import { isAgentRunActive } from "../../core/schemas/constants";
import { Button } from "../../kit/Button";
import { AppIcon } from "../../kit/icons";
import { StatusBadge } from "./parts";
import styles from "./run-entry.module.css";

export interface RunLink {
  href: string;
  label: string;
}

export interface RunEntryProps {
  run: { id: string; status?: string };
  /** The list's own look of one entry. */
  className?: string;
  open: boolean;
  onToggle(): void;
  /** What the head shows between the status and the chevron. */
  head: ReactNode;
  summary?: ReactNode;
  /** Label and value of each detail shown; absent ones are left out. */
  details: readonly (readonly [string, ReactNode] | null)[];
  /** Offered while the run is active. */
  stop: { label: string; onStop(): void };
  links?: readonly RunLink[];
  /** The run's chat, when it has one. */
  chat?: { sessionId: string; label: string } | null;
}

export function RunEntry({ run, className, open, onToggle, head, summary, details, stop, links = [], chat }: RunEntryProps) {
  return (
    <li className={className} data-run={run.id} data-run-status={run.status} data-open={open}>
      <button type="button" className={styles.head} aria-expanded={open} onClick={onToggle}>
        <StatusBadge status={run.status} />
        {head}
        <AppIcon name={open ? "chevron-down" : "chevron-right"} size={16} />
      </button>
      {open && (
        <div className={styles.body}>
          {summary}
          <dl className={styles.details}>
            {details.map((d) =>
              d ? (
                <Fragment key={d[0]}>
                  <dt>{d[0]}</dt>
                  <dd>{d[1]}</dd>
                </Fragment>
              ) : null,
            )}
          </dl>
          <div className={styles.actions}>
            {isAgentRunActive(run.status) && (
              <Button size="sm" variant="danger" onClick={stop.onStop} data-stop-run>
                {stop.label}
              </Button>
            )}
            {links.map((l) => (
              <Link key={l.href} href={l.href} className={styles.link}>
                {l.label}
              </Link>
            ))}
            {chat && (
              <Link href={chatPath(chat.sessionId)} className={styles.link} data-open-chat>
                {chat.label}
              </Link>
            )}
          </div>
        </div>
      )}
    </li>
  );
}
