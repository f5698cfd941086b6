// The window's title while a page shows: the page's or chat's own name before the product's, so
// that windows, tabs and a screen reader's window list tell one page from another.

import { useEffect } from "react";
import { useTranslations } from "../core/i18n/provider";

/** The title for a name: "name – product", or the product's alone. */
export const documentTitle = (name: string | null | undefined, product: string): string => (name?.trim() ? `${name.trim()} – ${product}` : product);

/** Names the window while the caller shows; a change of `renew` writes the name again (a new page's). */
export function useDocumentTitle(name: string | null | undefined, renew?: unknown): void {
  const product = useTranslations("app.frame.rail")("home");
  useEffect(() => {
    document.title = documentTitle(name, product);
  }, [name, product, renew]);
}
