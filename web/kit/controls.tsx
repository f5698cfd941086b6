// Form controls: a switch, a segmented choice, a text field and a secret field.
import { useId, useState, type InputHTMLAttributes, type ReactNode, type Ref, type TextareaHTMLAttributes } from "react";
import { useTranslations } from "../core/i18n/provider";
import { cx } from "./cx";
import { EyeIcon } from "./glyphs";
import styles from "./controls.module.css";

export function Toggle({ checked, onChange, label, disabled }: { checked: boolean; onChange: (checked: boolean) => void; label: string; disabled?: boolean }) {
  return (
    <button type="button" role="switch" aria-checked={checked} aria-label={label} disabled={disabled} className={styles.toggle} onClick={() => onChange(!checked)}>
      <span className={styles.knob} aria-hidden="true" />
    </button>
  );
}

export interface SegmentedOption<V extends string> {
  value: V;
  label: ReactNode;
}

/** One choice of a few, as a row of radio buttons; arrow keys move the choice. */
export function Segmented<V extends string>({ value, options, onChange, label }: { value: V; options: SegmentedOption<V>[]; onChange: (value: V) => void; label: string }) {
  const name = useId();
  return (
    <div role="radiogroup" aria-label={label} className={styles.segmented}>
      {options.map((o) => (
        <label key={o.value} className={cx(styles.segment, o.value === value && styles.selected)}>
          <input type="radio" name={name} value={o.value} checked={o.value === value} onChange={() => onChange(o.value)} className={styles.radio} />
          <span>{o.label}</span>
        </label>
      ))}
    </div>
  );
}
export const SegmentedControl = Segmented;

export function TextInput({ className, ...rest }: InputHTMLAttributes<HTMLInputElement> & { ref?: Ref<HTMLInputElement> }) {
  return <input type="text" {...rest} className={cx(styles.input, className)} />;
}

export function TextArea({ className, ...rest }: TextareaHTMLAttributes<HTMLTextAreaElement> & { ref?: Ref<HTMLTextAreaElement> }) {
  return <textarea {...rest} className={cx(styles.input, styles.textarea, className)} />;
}

/** A field for a 6-digit code sent by e-mail: digits only, filled in by the system when it can. */
export function CodeInput({ value, onCode, ...rest }: Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange"> & { value: string; onCode: (code: string) => void }) {
  return (
    <TextInput
      {...rest}
      value={value}
      inputMode="numeric"
      autoComplete="one-time-code"
      maxLength={6}
      spellCheck={false}
      onChange={(e) => onCode(e.target.value.replace(/\D/g, "").slice(0, 6))}
    />
  );
}

export interface SecretInputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "type"> {
  /** The reveal button's names, when the field's own words fit better than "Show"/"Hide". */
  revealLabels?: { show: string; hide: string };
  ref?: Ref<HTMLInputElement>;
}

/** A password field whose value can be shown; the reveal button leaves the focus in the field. */
export function SecretInput({ className, revealLabels, ...rest }: SecretInputProps) {
  const t = useTranslations("app.kit");
  const [shown, setShown] = useState(false);
  const label = revealLabels ? (shown ? revealLabels.hide : revealLabels.show) : t(shown ? "hideValue" : "showValue");
  return (
    <div className={styles.secret}>
      <input {...rest} type={shown ? "text" : "password"} autoComplete={rest.autoComplete ?? "off"} spellCheck={false} className={cx(styles.input, styles.secretInput, className)} />
      <button type="button" className={styles.reveal} aria-label={label} title={label} aria-pressed={shown} onMouseDown={(e) => e.preventDefault()} onClick={() => setShown((v) => !v)}>
        <EyeIcon />
      </button>
    </div>
  );
}
