// "Attach photos or files": the host's own picker where it has one (images only for photos,
// several files), else the page's file input; photos from a phone by QR code on desktop and web;
// and the note that pasting and dropping work too.

import { useImperativeHandle, useRef, useState, type Ref } from "react";
import { useTranslations } from "../../core/i18n/provider";
import type { Host } from "../../core/host/types";
import { pickedToFile } from "../../core/host/picked";
import { AppIcon } from "../../kit/icons/app";
import { IconButton } from "../../kit/Button";
import { MenuGroup, MenuItem, PopupMenu } from "../../kit/menu";
import styles from "./composer.module.css";

const touchOnly = () => typeof matchMedia === "function" && matchMedia("(pointer: coarse)").matches && !matchMedia("(any-pointer: fine)").matches;

export interface AttachMenuHandle {
  /** Opens the file picker, as "Files…" does. */
  pickFiles(): void;
}

export function AttachMenu({ host, onFiles, onError, onPhoneCamera, disabled, ref }: { host: Host; onFiles: (files: File[]) => void; onError: (text: string) => void; onPhoneCamera?: () => void; disabled?: boolean; ref?: Ref<AttachMenuHandle> }) {
  const t = useTranslations("app.lib.chatUi.attach");
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const touch = touchOnly();

  const pick = (images: boolean, capture = false) => {
    if (host.pickFiles && !capture) {
      host.pickFiles({ accept: images ? ["image/*"] : [], multiple: true }).then(
        (files) => {
          if (files.length) onFiles(files.map(pickedToFile));
        },
        (err: unknown) => onError(err instanceof Error ? err.message : String(err)),
      );
      return;
    }
    const el = input.current;
    if (!el) return;
    el.accept = images ? "image/*" : "";
    if (capture) el.setAttribute("capture", "environment");
    else el.removeAttribute("capture");
    el.click();
  };

  useImperativeHandle(ref, () => ({ pickFiles: () => pick(false) }));

  return (
    <>
      <IconButton
        ref={button}
        label={t("menu")}
        onClick={() => setOpen((o) => !o)}
        aria-haspopup="menu"
        aria-expanded={open}
        disabled={disabled}
        data-attach=""
      >
        <AppIcon name="paperclip" className="size-5" />
      </IconButton>
      <input
        ref={input}
        type="file"
        multiple
        hidden
        data-file-input=""
        onChange={(e) => {
          const files = [...(e.currentTarget.files ?? [])];
          e.currentTarget.value = "";
          if (files.length) onFiles(files);
        }}
      />
      <PopupMenu open={open} onClose={() => setOpen(false)} anchor={button} placement="top-start" label={t("menu")}>
        <MenuGroup>
          <MenuItem icon={<AppIcon name="file" className="size-4" />} onSelect={() => pick(false)}>
            {touch ? t("files") : t("filesAndPhotos")}
          </MenuItem>
          {touch && (
            <MenuItem icon={<AppIcon name="image" className="size-4" />} onSelect={() => pick(true)}>
              {t("photos")}
            </MenuItem>
          )}
          {touch && host.caps.camera && (
            <MenuItem icon={<AppIcon name="camera" className="size-4" />} onSelect={() => pick(true, true)}>
              {t("takePhoto")}
            </MenuItem>
          )}
          {onPhoneCamera && host.kind !== "mobile" && (
            <MenuItem icon={<AppIcon name="phone" className="size-4" />} onSelect={onPhoneCamera}>
              {t("phoneCamera")}
            </MenuItem>
          )}
        </MenuGroup>
        <p className={styles.menuNote}>{t("note")}</p>
      </PopupMenu>
    </>
  );
}
