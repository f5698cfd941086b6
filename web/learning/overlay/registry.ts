// The pages the study overlay can show, registered by the target kind they open. A kind with no
// page registered opens nothing, so a feature not loaded in this window leaves the chat as it is.

import type { ReactNode } from "react";
import type { StudyTarget } from "../study/targets";

export type OverlayKind = StudyTarget["kind"] | "grade";

export interface OverlayPageProps {
  target: StudyTarget | { kind: "grade"; id: string };
  /** Closes the overlay and goes back to the chat. */
  close: () => void;
  /** Replaces the sheet's title (a deck's own title, say); null goes back to the kind's. */
  setTitle: (title: string | null) => void;
}

export type OverlayPage = (props: OverlayPageProps) => ReactNode;

type Target = OverlayPageProps["target"];

const pages = new Map<OverlayKind, { page: OverlayPage; takes: (target: Target) => boolean }[]>();

/**
 * Registers a page of a kind; `takes` says which of its targets (sub pages) it shows. A kind may
 * have several pages (a set's review and its other tabs); the first registered that takes a
 * target shows it.
 */
export function registerStudyPage(kind: OverlayKind, page: OverlayPage, takes: (target: Target) => boolean = () => true): void {
  const list = pages.get(kind) ?? [];
  pages.set(kind, [...list.filter((e) => e.page !== page), { page, takes }]);
}

export function studyPageFor(target: Target): OverlayPage | null {
  return pages.get(target.kind)?.find((e) => e.takes(target))?.page ?? null;
}
