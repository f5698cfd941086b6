// The message box at the foot of the chat page: the growing text area and its keys, the
// attachments and their uploads, the approval-mode and model pills, the context meter,
// dictation and the send/stop button. It turns what the user types into the page's `send` and
// `stop`, keeps the draft per chat and queues text in the outbox while the computer is offline.

import { forwardRef, useCallback, useEffect, useId, useImperativeHandle, useLayoutEffect, useRef, useState, type ClipboardEvent, type KeyboardEvent } from "react";
import { getHost } from "../../core/host/current";
import { isHiddenProtocolText } from "../../core/schemas/connections";
import { useTranslations } from "../../core/i18n/provider";
import { useRouterOptional, useSearchParams } from "../../core/router/router";
import { useApp } from "../../core/session/context";
import { AppIcon } from "../../kit/icons/app";
import { IconButton } from "../../kit/Button";
import { cx } from "../../kit/cx";
import { focusLater } from "../../kit/focus";
import { OutboxStatus, sessionKeyFor, useOutbox } from "../outbox";
import { rowSlots } from "../messages/slots";
import { AttachMenu, type AttachMenuHandle } from "./AttachMenu";
import { Attachments, Suggestions } from "./Attachments";
import { ContextMeter } from "./ContextMeter";
import type { ComposerFile, ComposerHandle, ComposerProps } from "./contract";
import { speechRecognition, startBrowserDictation, withTranscript, type Dictation } from "./dictation";
import type { DraftNotice } from "./drafts";
import { isLargePaste, pastedName } from "./files";
import { readHandoff, takeQuickAsk } from "./handoff";
import { ModeMenu, ModelMenu, ThinkSwitch } from "./Pills";
import { blockedBy, boxHeight, buttonLook, isApple, isPrintable, keyAction, SEND_HOLD_MS } from "./rules";
import { useApprovalMode, useModel, useThinking } from "./useChatSettings";
import { draftStoreFor, useDraft } from "./useDraft";
import styles from "./composer.module.css";

const pointerDevice = () => typeof matchMedia !== "function" || matchMedia("(any-pointer: fine)").matches;
const touchDevice = () => typeof matchMedia === "function" && matchMedia("(pointer: coarse)").matches;

export const Composer = forwardRef<ComposerHandle, ComposerProps>(function Composer(props, ref) {
  const { chatId, streaming, send, stop, lastUserText, suggestion, usageTick = 0, compacting = null, onLearning, onMode, onFocus, helperTarget = null, onHelperList } = props;
  const app = useApp();
  const { client, toast } = app;
  const host = getHost();
  const router = useRouterOptional();
  const hintId = useId();
  const keyHintId = useId();
  const t = useTranslations("app.chat.composer");
  const tChip = useTranslations("app.chat.chip");
  const tReject = useTranslations("app.lib.chatUi.reject");
  const tDictation = useTranslations("app.lib.dictation");
  const tPermission = useTranslations("app.chat.permission");

  const userId = String(app.user?.id ?? "");
  const sessionKey = sessionKeyFor(userId, chatId);
  const store = draftStoreFor(client);
  const draft = useDraft(store, sessionKey);
  const text = draft.text;
  const items = draft.visible;

  const box = useRef<HTMLTextAreaElement>(null);
  const attach = useRef<AttachMenuHandle>(null);
  const [holding, setHolding] = useState(false);
  const [phoneOpen, setPhoneOpen] = useState(false);
  const PhoneCapture = rowSlots().phoneCapture;
  const holdEnds = useRef(0);
  /** Send stays Send for a moment after a send, so that a second click does not stop the turn. */
  const hold = () => {
    holdEnds.current = Date.now() + SEND_HOLD_MS;
    setHolding(true);
  };
  const [error, setError] = useState<string | null>(null);
  const [triedFilesWhileBusy, setTriedFilesWhileBusy] = useState(false);
  const [dictating, setDictating] = useState(false);
  const dictation = useRef<Dictation | null>(null);

  const sendRef = useRef(send);
  sendRef.current = send;
  const outbox = useOutbox({
    userId,
    chatId,
    busy: streaming,
    send: async (body) => {
      await sendRef.current(body, []);
    },
  });

  const showError = useCallback((message: string) => toast(message, "error"), [toast]);
  const mode = useApprovalMode(client, chatId, app.onEvent, (e) => showError(tPermission("failed", { error: e })));
  const model = useModel(client, chatId, (e) => showError(t("modelFailed", { error: e })));
  const effectiveMode = mode.state?.effective ?? null;
  useEffect(() => onMode?.(effectiveMode), [onMode, effectiveMode]);
  const [thinking, setThinkingRaw] = useThinking();
  const hasModelMenu = (model.state?.tiers.length ?? 0) > 0;
  const setThinking = (on: boolean) => {
    setThinkingRaw(on);
    if (!hasModelMenu && typeof window !== "undefined" && window.innerWidth <= 440) toast(on ? t("thinkingOn") : t("thinkingOff"), "info", { ms: 1_600, key: "thinking" });
  };

  // Refused files and failed uploads, as one toast each.
  useEffect(
    () =>
      store.onNotice((n: DraftNotice) => {
        if (n.kind === "refused") toast(n.lines.map((l) => tReject(l.key, l.params)).join(" "), "error");
        else if ("key" in n.error && n.error.key === "emptyFile") toast(tChip("emptyFile", { name: n.name }), "error");
        else toast(tChip("didntUpload", { name: n.name, error: "text" in n.error ? n.error.text : tChip(n.error.key) }), "error");
      }),
    [store, toast, tReject, tChip],
  );

  // Words the box holds that the app has not seen yet stay: a render for anything else while the
  // draft's text is unchanged shows the box's own text. WebKitGTK can run an upload's progress
  // event inside the input event of typed words, and the render it caused wrote the older text
  // back over them before the app saw them. The box grows with its text up to 40 % of the window
  // or 360 px, then scrolls.
  const seenText = useRef(text);
  const held = box.current?.value;
  const shownText = held !== undefined && held !== text && text === seenText.current ? held : text;
  useLayoutEffect(() => {
    seenText.current = text;
  });
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${boxHeight(el.scrollHeight, window.innerHeight)}px`;
  }, [text]);

  const setTextEnd = useCallback(
    (next: string) => {
      draft.setText(next);
      // The caret at the end, unless the user has gone to another field meanwhile.
      const move = focusLater();
      requestAnimationFrame(() => {
        const el = box.current;
        if (el && move(el)) el.setSelectionRange(el.value.length, el.value.length);
      });
    },
    [draft],
  );

  const stopDictation = () => {
    dictation.current?.stop();
    dictation.current = null;
    setDictating(false);
  };

  const blocked = blockedBy({ text, items, streaming }, !app.instance || app.instance.status === "running");

  const submit = (now = false) => {
    if (helperTarget) {
      // To one helper: text only. A finished one is still asked, so the service's answer says so.
      const body = text.trim();
      if (body === "" || items.length > 0) return;
      draft.setText("");
      helperTarget.steer(body);
      return;
    }
    if (blocked === "filesWhileBusy") {
      setTriedFilesWhileBusy(true);
      return;
    }
    if (blocked) return;
    const body = text.trim();
    setError(null);
    if (typeof navigator !== "undefined" && navigator.onLine === false) {
      if (items.length > 0) return setError(t("offlineFiles"));
      if (outbox.queue(body)) draft.setText("");
      else setError(t("queueFailed"));
      return;
    }
    stopDictation();
    if (chatId === null) madeChat.current = true;
    const files: ComposerFile[] = items.map((i) => ({ id: i.id!, name: i.name, mime: i.mime, size: i.size, ...(i.thumb ? { preview: i.thumb } : {}) }));
    draft.clear();
    setTriedFilesWhileBusy(false);
    hold();
    void Promise.resolve(
      send(body, files, {
        ...(mode.pending ? { approvalMode: mode.pending } : {}),
        ...(model.pending ? { modelTier: model.pending } : {}),
        ...(now ? { now: true } : {}),
        thinking: thinking ? "medium" : "low",
      }),
    ).catch(() => {});
    if (touchDevice()) box.current?.blur();
  };
  // A chat made by this composer's send takes over what was typed meanwhile under "new".
  const madeChat = useRef(false);
  const shownChat = useRef(chatId);
  useEffect(() => {
    if (shownChat.current === null && chatId !== null && madeChat.current) store.rebind(sessionKeyFor(userId, null), sessionKeyFor(userId, chatId));
    if (chatId !== null) madeChat.current = false;
    shownChat.current = chatId;
  }, [store, userId, chatId]);

  const submitRef = useRef(submit);
  submitRef.current = submit;

  // Looked at after every render as well as when its timer fires: on a busy machine the page's
  // timers can lag far behind (the hold once outlasted a whole streamed answer, with Stop never
  // offered), while the answer's own updates keep rendering the composer.
  // eslint-disable-next-line react-hooks/exhaustive-deps -- every render on purpose; it sets state only while holding, once
  useEffect(() => {
    if (!holding) return;
    const left = holdEnds.current - Date.now();
    if (left <= 0) {
      setHolding(false);
      return;
    }
    const timer = setTimeout(() => setHolding(false), left);
    return () => clearTimeout(timer);
  });

  useEffect(() => {
    if (!streaming || items.length === 0) setTriedFilesWhileBusy(false);
  }, [streaming, items.length]);

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    const action = keyAction(
      { key: e.key, shiftKey: e.shiftKey, ctrlKey: e.ctrlKey, metaKey: e.metaKey, altKey: e.altKey, composing: e.nativeEvent.isComposing || e.keyCode === 229 },
      { empty: text === "", streaming, hasSuggestion: !!suggestion, hasLastMessage: !!lastUserText && !isHiddenProtocolText(lastUserText), hasHelpers: !!onHelperList, helperTarget: !!helperTarget },
    );
    if (!action) return;
    if (action === "helpers" && !onHelperList?.()) return;
    e.preventDefault();
    if (action === "send") submit(false);
    else if (action === "sendNow") submit(true);
    else if (action === "stop") stop();
    else if (action === "suggest") setTextEnd(suggestion!);
    else if (action === "recall") setTextEnd(lastUserText!);
    else if (action === "leaveHelper") helperTarget?.leave();
  };

  const onPaste = (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const data = e.clipboardData;
    const plain = data.getData("text/plain");
    const files = [...data.files];
    if (!plain && files.length > 0) {
      e.preventDefault();
      const at = new Date();
      draft.add(files.map((f) => new File([f], pastedName(f.name, f.type, at), { type: f.type })));
      return;
    }
    if (plain && isLargePaste(plain)) {
      e.preventDefault();
      const append = (short: string) => draft.setText((old) => (old === "" ? short : `${old}\n${short}`));
      client.factory.coding.paste(plain).then(
        (answer: unknown) => {
          const short = typeof answer === "string" ? answer : typeof (answer as { text?: unknown })?.text === "string" ? (answer as { text: string }).text : null;
          append(short ?? plain);
        },
        () => append(plain),
      );
    }
  };

  const dictate = () => {
    if (dictating) return stopDictation();
    const Ctor = speechRecognition(window);
    if (!Ctor) return;
    const before = text;
    const lang = document.documentElement.lang || navigator.language;
    setDictating(true);
    dictation.current = startBrowserDictation(Ctor, lang, host.kind !== "web", {
      onText: (spoken) => draft.setText(withTranscript(before, spoken)),
      onError: (key) => {
        if (key) showError(tDictation(key));
      },
      onEnd: () => {
        dictation.current = null;
        setDictating(false);
      },
    });
  };
  useEffect(() => () => dictation.current?.stop(), []);
  const canDictate = typeof window !== "undefined" && speechRecognition(window) !== null;

  // Ctrl/Cmd+K focuses the box; on a pointer device so does typing while nothing has the focus.
  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && e.key.toLowerCase() === "k") {
        e.preventDefault();
        box.current?.focus();
        return;
      }
      const idle = document.activeElement === null || document.activeElement === document.body;
      if (idle && pointerDevice() && isPrintable(e) && !document.querySelector('[role="dialog"],[role="menu"],[role="alertdialog"]')) box.current?.focus();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  // Text handed over through the address: prefill, learning context, or a Quick Ask sent once.
  // Each new address that carries a hand-off is taken (a Quick Ask while the chat page is open
  // changes only the query), once the composer shows the chat that address names.
  const routed = useSearchParams();
  const search = router ? routed.toString() : typeof location === "undefined" ? "" : location.search.slice(1);
  const handedOver = useRef<string | null>(null);
  useEffect(() => {
    if (typeof location === "undefined" || handedOver.current === search) return;
    const query = new URLSearchParams(search);
    if (router && (query.get("s") ?? null) !== chatId) return;
    handedOver.current = search;
    const handoff = readHandoff(query);
    if (!handoff) return;
    const rest = handoff.rest.toString();
    const address = location.pathname + (rest ? `?${rest}` : "") + location.hash;
    if (router) router.replace(address);
    else history.replaceState(history.state, "", address);
    if (handoff.learning) onLearning?.(handoff.learning);
    if (!handoff.text) return;
    let session: Storage | null = null;
    try {
      session = sessionStorage;
    } catch {
      session = null;
    }
    if (takeQuickAsk(handoff, window, session)) {
      void Promise.resolve(sendRef.current(handoff.text.trim(), [])).catch(() => {});
      hold();
    } else draft.setText(handoff.text);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the address and the chat it names decide
  }, [search, chatId]);

  useImperativeHandle(
    ref,
    () => ({
      focus: () => box.current?.focus(),
      setText: (next) => setTextEnd(next),
      getText: () => store.get(sessionKey).text,
      addFiles: (files) => draft.add(files),
      pickFiles: () => attach.current?.pickFiles(),
      park: (body, reason, chat) => {
        if (!outbox.park(body, reason, chat)) draft.setText(body);
      },
    }),
    [store, sessionKey, draft, setTextEnd, outbox],
  );

  const look = buttonLook({ streaming, text, holding });
  const placeholder = helperTarget
    ? t(helperTarget.finished ? "helperFinished" : "placeholderHelper", { name: helperTarget.name })
    : streaming
      ? t("placeholderBusy")
      : suggestion || t("placeholder");
  const hintKey = blocked === "uploading" || blocked === "waking" || blocked === "failedFiles" ? blocked : blocked === "filesWhileBusy" && triedFilesWhileBusy ? "filesWhileBusy" : null;
  const showKeyHint = !error && !hintKey && streaming && pointerDevice();
  const showSuggestions = text === "" && !streaming && items.length > 0 && items.every((i) => i.status === "done");

  return (
    <div className={styles.composer} data-composer="" data-chat={chatId ?? "new"} data-look={look}>
      <OutboxStatus outbox={outbox} />
      {showSuggestions && <Suggestions items={items} onPick={setTextEnd} />}
      <div className={cx(styles.box, dictating && styles.boxDictating)}>
        {helperTarget && (
          <div className={styles.target} data-helper-target="">
            <span className={styles.targetName}>{t("toHelper", { name: helperTarget.name })}</span>
            <IconButton label={t("leaveHelper")} onClick={helperTarget.leave} className={styles.targetClose}>
              <AppIcon name="x" size={14} />
            </IconButton>
          </div>
        )}
        <Attachments items={draft.items} onRemove={draft.remove} onRetry={draft.retry} />
        <textarea
          ref={box}
          className={styles.input}
          rows={1}
          value={shownText}
          placeholder={placeholder}
          aria-label={t("label")}
          aria-describedby={cx(error || hintKey ? hintId : undefined, showKeyHint ? keyHintId : undefined) || undefined}
          onChange={(e) => {
            setError(null);
            draft.setText(e.target.value);
          }}
          onKeyDown={onKeyDown}
          onPaste={onPaste}
          onFocus={onFocus}
        />
        <div className={styles.bar}>
          <div className={styles.tools}>
            <AttachMenu ref={attach} host={host} onFiles={draft.add} onError={showError} onPhoneCamera={PhoneCapture ? () => setPhoneOpen(true) : undefined} />
            {PhoneCapture && <PhoneCapture open={phoneOpen} onClose={() => setPhoneOpen(false)} onFiles={draft.add} />}
            <ModeMenu mode={mode} navigate={(path) => (router ? router.push(path) : location.assign(path))} />
            {hasModelMenu ? <ModelMenu model={model} thinking={thinking} setThinking={setThinking} /> : <ThinkSwitch on={thinking} onChange={setThinking} />}
          </div>
          <div className={styles.actions}>
            <ContextMeter
              client={client}
              chatId={chatId}
              usageTick={usageTick}
              compacting={compacting}
              pending={{ chars: text.length, images: draft.items.filter((i) => i.mime.startsWith("image/")).length }}
              onError={showError}
            />
            {canDictate && (
              <IconButton label={dictating ? t("stopDictation") : t("dictate")} onClick={dictate} aria-pressed={dictating} className={cx(dictating && styles.micOn)} data-dictate="">
                <AppIcon name="mic" className="size-5" />
              </IconButton>
            )}
            {look === "stop" ? (
              <button type="button" className={cx(styles.sendButton, styles.stopButton)} aria-label={t("stop")} title={t("stop")} onClick={stop} data-stop="">
                <AppIcon name="stop" size={16} />
              </button>
            ) : (
              <button
                type="button"
                className={styles.sendButton}
                aria-label={t("send")}
                title={t("send")}
                disabled={helperTarget ? text.trim() === "" || items.length > 0 : blocked !== null && blocked !== "filesWhileBusy"}
                onClick={() => submitRef.current(false)}
                data-send=""
              >
                <AppIcon name="send" size={17} />
              </button>
            )}
          </div>
        </div>
      </div>
      {(error || hintKey) && (
        <p id={hintId} className={cx(styles.hint, error && styles.hintError)} role={error ? "alert" : "status"} data-hint={error ? "error" : hintKey}>
          {error ?? t(hintKey!)}
        </p>
      )}
      {showKeyHint && (
        <p id={keyHintId} className={styles.keyHint} data-key-hint="">
          {t("keyHint", { now: isApple(navigator.platform) ? t("nowApple") : t("nowOther") })}
        </p>
      )}
    </div>
  );
});
