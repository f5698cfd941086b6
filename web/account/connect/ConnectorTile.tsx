// A connector's square: its line icon where it has one, else the first letter of its name.

import { cx } from "../../kit/cx";
import styles from "./connections.module.css";

export function ConnectorTile({ c, size = 44 }: { c: { id: string; name: string }; size?: 44 | 32 | 24 }) {
  const letter = [...c.name.trim()][0]?.toUpperCase() ?? "?";
  return (
    <span className={cx(styles.tile, size === 32 ? styles.tile32 : size === 24 ? styles.tile24 : undefined)} aria-hidden="true" data-tile={c.id}>
      {letter}
    </span>
  );
}
