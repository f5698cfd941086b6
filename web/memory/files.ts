// Export and import: the saved file's name and reading a picked file.

import { isPlainObject } from "../core/guards";
import { fileNameFromDisposition } from "../kit/file-names";

export type ExportFormat = "md" | "json";

const pad = (n: number) => String(n).padStart(2, "0");

/** The name an export is saved under: the service's suggestion made safe, else one of today's date. */
export function exportFileName(disposition: string | null, format: ExportFormat, today: Date): string {
  const suggested = fileNameFromDisposition(disposition);
  if (suggested) return suggested;
  return `quarn-memory-${today.getFullYear()}-${pad(today.getMonth() + 1)}-${pad(today.getDate())}.${format}`;
}

/** A picked file's text as an export to import: a JSON object, else null (nothing is sent). */
export function readImport(text: string): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(text);
    return isPlainObject(value) ? value : null;
  } catch {
    return null;
  }
}
