// Sections of the settings page that other features build: the app puts them here before the
// signed-in app first renders, so this feature imports none of them.

import type { ComponentType } from "react";

export interface SettingsSlots {
  /** The calendar and to-dos section ("#calendar"). */
  calendar?: ComponentType;
  /** The coding agents' cards ("#agents"). */
  agents?: ComponentType;
}

const slots: SettingsSlots = {};

export function fillSettingsSlots(pieces: SettingsSlots): void {
  Object.assign(slots, pieces);
}

export const settingsSlot = <K extends keyof SettingsSlots>(name: K): SettingsSlots[K] => slots[name];
