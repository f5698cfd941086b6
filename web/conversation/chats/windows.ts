// The chat windows the desktop has open, seen from this window.

import { useEffect, useMemo, useState } from "react";
import { currentHostOrNull } from "../../core/host";

export interface ChatWindows {
  supported: boolean;
  secondary: boolean;
  open: ReadonlyMap<string, string>;
  elsewhere(chatId: string): boolean;
  openIn(chatId: string, helper?: string | null): void;
}

const NONE: ReadonlyMap<string, string> = new Map();

export function useChatWindows(): ChatWindows {
  const win = currentHostOrNull()?.windows ?? null;
  const [open, setOpen] = useState<ReadonlyMap<string, string>>(NONE);
  useEffect(() => (win ? win.onChange((map) => setOpen(new Map(map))) : undefined), [win]);
  return useMemo(
    () => ({
      supported: win !== null,
      secondary: win?.secondary === true,
      open,
      elsewhere: (chatId: string) => {
        const label = open.get(chatId);
        return label !== undefined && label !== win?.label;
      },
      openIn: (chatId: string, helper: string | null = null) => {
        win?.open(chatId, helper).catch(() => {});
      },
    }),
    [win, open],
  );
}
