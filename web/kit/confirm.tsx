// Confirm dialogs, one at a time: requests wait their turn, first come first served. The frame
// keeps a ConfirmHost mounted; without one, a request is refused at once.

import { useEffect, useSyncExternalStore } from "react";
import { useTranslations } from "../core/i18n/provider";
import { Button } from "./Button";
import { Modal } from "./Modal";

export interface ConfirmRequest {
  title: string;
  body?: string;
  confirmLabel?: string;
  cancelLabel?: string;
  danger?: boolean;
}

interface Pending extends ConfirmRequest {
  id: number;
  resolve: (ok: boolean) => void;
}

let queue: Pending[] = [];
let hosts = 0;
let nextId = 1;
const listeners = new Set<() => void>();
const emit = () => listeners.forEach((l) => l());

/** Asks one question; true only when the user confirms. */
export function confirmDialog(request: ConfirmRequest): Promise<boolean> {
  if (hosts === 0) return Promise.resolve(false);
  return new Promise((resolve) => {
    queue = [...queue, { ...request, id: nextId++, resolve }];
    emit();
  });
}

function answer(ok: boolean): void {
  const [first, ...rest] = queue;
  if (!first) return;
  queue = rest;
  emit();
  first.resolve(ok);
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

const current = () => queue[0] ?? null;

/** Shows the first waiting request. */
export function ConfirmHost() {
  const t = useTranslations("app.kit");
  const request = useSyncExternalStore(subscribe, current, current);
  useEffect(() => {
    hosts++;
    return () => {
      hosts--;
      // Nothing left to show them: whoever waits is told no.
      if (hosts === 0) while (queue.length) answer(false);
    };
  }, []);
  return (
    <Modal
      // A new key per request, so the next one opens fresh rather than reusing the closing one.
      key={request?.id ?? 0}
      open={request !== null}
      onClose={() => answer(false)}
      size="sm"
      title={request?.title}
      description={request?.body}
      footer={
        <>
          <Button variant="plain" data-autofocus={request?.danger || undefined} onClick={() => answer(false)}>
            {request?.cancelLabel || t("cancel")}
          </Button>
          <Button variant={request?.danger ? "danger" : "primary"} data-autofocus={!request?.danger || undefined} onClick={() => answer(true)}>
            {request?.confirmLabel || t("continue")}
          </Button>
        </>
      }
    />
  );
}
