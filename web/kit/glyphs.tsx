// The few drawings the kit itself needs, imported one by one so the kit does not pull a whole set.
import { Glyph } from "./icons/glyph";
import { alert, check, chevronDown, chevronLeft, copy, eye, x } from "./icons/shapes";

type P = { size?: number; className?: string };
export const XIcon = ({ size = 16, className }: P) => <Glyph shape={x} size={size} strokeWidth={1.6} className={className} />;
export const CheckIcon = ({ size = 16, className }: P) => <Glyph shape={check} size={size} strokeWidth={1.6} className={className} />;
export const AlertIcon = ({ size = 18, className }: P) => <Glyph shape={alert} size={size} strokeWidth={1.7} className={className} />;
export const BackIcon = ({ size = 16, className }: P) => <Glyph shape={chevronLeft} size={size} strokeWidth={1.6} className={className} />;
export const CopyIcon = ({ size = 16, className }: P) => <Glyph shape={copy} size={size} strokeWidth={1.6} className={className} />;
export const EyeIcon = ({ size = 16, className }: P) => <Glyph shape={eye} size={size} strokeWidth={1.6} className={className} />;
export const CaretIcon = ({ size = 14, className }: P) => <Glyph shape={chevronDown} size={size} strokeWidth={1.6} className={className} />;
