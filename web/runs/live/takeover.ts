// Taking over a device and steering it: the user's pointer, wheel, keys and paste on the picture
// become inputs for the service. Nothing is sent until the user takes the device over.

import { createContext, useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type PointerEvent, type RefObject } from "react";
import type { AmbrelClient } from "../../core/client";
import { TEXT_MAX, TextBatch, WheelBatch, inOrder, isTap, keyToBrowserInput, keyToRemoteInput, pointerFraction, pointerToBrowser, type ScreenDevice } from "./steer";

/** Which devices the user holds, and the way to take one over or hand it back. */
export interface Steering {
  taken: ReadonlySet<string>;
  setTaken: (deviceId: string, on: boolean) => Promise<void>;
}

export const SteerContext = createContext<Steering>({ taken: new Set(), setTaken: async () => {} });

/** Devices the user can take over: online and viewable. */
export const steerTargets = (devices: readonly ScreenDevice[]) => devices.filter((d) => d.online && d.canView);

export function useSteering(client: AmbrelClient): Steering & { error: boolean } {
  const [taken, setTakenSet] = useState<ReadonlySet<string>>(new Set());
  const [error, setError] = useState(false);
  const setTaken = useCallback(
    async (deviceId: string, on: boolean) => {
      try {
        await client.screens.takeover(deviceId, on);
        setError(false);
        setTakenSet((s) => {
          const next = new Set(s);
          if (on) next.add(deviceId);
          else next.delete(deviceId);
          return next;
        });
      } catch {
        setError(true);
      }
    },
    [client],
  );
  return { taken, setTaken, error };
}

interface Touch {
  x: number;
  y: number;
  at: number;
}

/** Where the inputs go: a screen (clicks as fractions) or a browser tab (clicks in the page's pixels). */
export interface SteerTarget {
  send: (input: Record<string, unknown>) => Promise<unknown>;
  /** A browser tab's viewport; set, clicks and keys take the tab's form. */
  viewport?: { w: number; h: number } | null;
}

export function useTakeover(target: SteerTarget, on: boolean, picture: RefObject<HTMLElement | null>) {
  const [failed, setFailed] = useState(false);
  const { send: post, viewport } = target;
  const send = useMemo(() => inOrder(post, (ok) => setFailed(!ok)), [post]);
  // New batches for a new target; the old ones send what they hold first (the effect below).
  const batches = useMemo(() => ({ wheel: new WheelBatch(send), text: new TextBatch(send) }), [send]);
  const touch = useRef<Touch | null>(null);
  useEffect(() => () => batches.text.flush(), [batches]);

  const clickAt = (x: number, y: number, button: number, surface: HTMLElement) => {
    const rect = picture.current?.getBoundingClientRect();
    const f = rect && pointerFraction(x, y, rect);
    if (!f) return;
    batches.text.flush();
    // Keys go to the screen from now on; the pane does not jump to it (its buttons stay in view).
    surface.focus({ preventScroll: true });
    const at = viewport ? pointerToBrowser(f, viewport) : f;
    send(button === 2 ? { type: "click", ...at, button: "right" } : { type: "click", ...at });
  };
  // The wheel needs a listener that may cancel, so the chat does not scroll under the picture.
  const surfaceRef = useCallback(
    (node: HTMLElement | null) => {
      const onWheel = (e: WheelEvent) => {
        e.preventDefault();
        batches.wheel.add(e.deltaX, e.deltaY, e.deltaMode);
      };
      if (node && on) node.addEventListener("wheel", onWheel, { passive: false });
      return () => node?.removeEventListener("wheel", onWheel);
    },
    [batches, on],
  );

  const handlers = on
    ? {
        onPointerDown: (e: PointerEvent<HTMLElement>) => {
          if (e.pointerType === "touch") {
            touch.current = { x: e.clientX, y: e.clientY, at: e.timeStamp };
            return;
          }
          if (e.button < 0 || e.button > 2) return;
          e.preventDefault();
          clickAt(e.clientX, e.clientY, e.button, e.currentTarget);
        },
        onPointerUp: (e: PointerEvent<HTMLElement>) => {
          const start = touch.current;
          touch.current = null;
          if (e.pointerType !== "touch" || !start) return;
          if (isTap(e.clientX - start.x, e.clientY - start.y, e.timeStamp - start.at)) clickAt(start.x, start.y, 0, e.currentTarget);
        },
        onContextMenu: (e: React.MouseEvent) => e.preventDefault(),
        onKeyDown: (e: KeyboardEvent<HTMLElement>) => {
          const input = viewport ? keyToBrowserInput(e.nativeEvent) : keyToRemoteInput(e.nativeEvent);
          if (!input) return;
          e.preventDefault();
          if (input.type === "text") batches.text.add(input.text);
          else {
            batches.text.flush();
            send(input);
          }
        },
        onPaste: (e: React.ClipboardEvent) => {
          const text = [...e.clipboardData.getData("text/plain")].slice(0, TEXT_MAX).join("");
          e.preventDefault();
          if (!text) return;
          batches.text.flush();
          send({ type: "text", text });
        },
      }
    : {};

  return { failed, send, handlers, surfaceRef };
}
