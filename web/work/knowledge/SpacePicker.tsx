// A select of the organisation's spaces, shared by the ask page and the teammate pages.

import { useEffect } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { useAsync } from "../async";
import { useWork } from "../context";
import { readSpaces, type Space } from "./data";
import styles from "./spaces.module.css";

export interface SpacePickerProps {
  id: string;
  value: string;
  onChange: (spaceId: string, space: Space | null) => void;
  /** Which spaces to offer; all the user sees by default. */
  filter?: (space: Space) => boolean;
  /** The space to choose when none is chosen yet (else the first offered). */
  preferred?: string;
  /** A first option for no space. */
  noneLabel?: string;
}

export function SpacePicker({ id, value, onChange, filter, preferred, noneLabel }: SpacePickerProps) {
  const t = useTranslations("app.work.kit");
  const { client } = useWork();
  const load = useAsync(() => client.work.spaces().then(readSpaces), [client]);
  const offered = (load.data ?? []).filter((s) => !filter || filter(s));
  const first = offered.find((s) => s.id === preferred) ?? offered[0] ?? null;
  useEffect(() => {
    // Chooses a default once the list is read, unless "no space" is a choice.
    if (!value && !noneLabel && first) onChange(first.id, first);
  }, [value, noneLabel, first, onChange]);
  return (
    <select
      id={id}
      className={styles.select}
      value={value}
      disabled={load.loading && !load.data}
      data-space-picker=""
      onChange={(e) => onChange(e.target.value, offered.find((s) => s.id === e.target.value) ?? null)}
    >
      {(noneLabel || offered.length === 0) && <option value="">{noneLabel ?? (load.loading ? t("loading") : "—")}</option>}
      {offered.map((s) => (
        <option key={s.id} value={s.id}>
          {s.name}
        </option>
      ))}
    </select>
  );
}
