// A title typed in place: Enter or leaving the field saves, Escape cancels (and goes no further,
// so a dialog or panel around it stays open).

import { useRef } from "react";
import { TITLE_MAX } from "./logic";

export interface RenameFieldProps {
  className: string | undefined;
  label: string;
  initial: string;
  /** `byKey`: Enter saved it (not the focus leaving), so the caller may place the focus. */
  onSave: (typed: string, byKey: boolean) => void;
  onCancel: () => void;
  /** The data attribute that names the field, for the page's tests and styles. */
  marker: string;
}

export function RenameField({ className, label, initial, onSave, onCancel, marker }: RenameFieldProps) {
  const done = useRef(false);
  return (
    <input
      className={className}
      aria-label={label}
      defaultValue={initial}
      maxLength={TITLE_MAX}
      autoFocus
      onFocus={(e) => {
        done.current = false;
        e.currentTarget.select();
      }}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          done.current = true;
          onSave(e.currentTarget.value, true);
        } else if (e.key === "Escape") {
          e.stopPropagation();
          done.current = true;
          onCancel();
        }
      }}
      onBlur={(e) => done.current || onSave(e.currentTarget.value, false)}
      {...{ [marker]: "" }}
    />
  );
}
