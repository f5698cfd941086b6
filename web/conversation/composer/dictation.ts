// Dictation into the composer: the host's own where it has one, else the browser's speech
// recognition (continuous, interim results). The transcript is added to the text that was in
// the box when dictation began, one space between.

export interface Dictation {
  stop(): void;
}

export interface DictationHandlers {
  /** The whole transcript so far (partial while speaking). */
  onText(text: string): void;
  /** A key of app.lib.dictation, or null for an error that says nothing ("aborted"). */
  onError(key: string | null): void;
  onEnd(): void;
}

interface RecognitionLike {
  continuous: boolean;
  interimResults: boolean;
  lang: string;
  onresult: ((e: { resultIndex: number; results: ArrayLike<ArrayLike<{ transcript: string }>> }) => void) | null;
  onerror: ((e: { error: string }) => void) | null;
  onend: (() => void) | null;
  start(): void;
  stop(): void;
  abort(): void;
}

type RecognitionCtor = new () => RecognitionLike;

export function speechRecognition(win: object): RecognitionCtor | null {
  const w = win as { SpeechRecognition?: RecognitionCtor; webkitSpeechRecognition?: RecognitionCtor };
  return w.SpeechRecognition ?? w.webkitSpeechRecognition ?? null;
}

/** The message key for a recognition error; apps word the blocked and network cases their own way. */
export function dictationErrorKey(error: string, app: boolean): string | null {
  switch (error) {
    case "aborted":
      return null;
    case "not-allowed":
    case "service-not-allowed":
      return app ? "blockedApp" : "blocked";
    case "no-speech":
      return "noSpeech";
    case "audio-capture":
      return "noMic";
    case "network":
      return app ? "networkApp" : "network";
    default:
      return "stopped";
  }
}

/** The box's text with the transcript added to what was there when dictation began. */
export function withTranscript(before: string, transcript: string): string {
  const spoken = transcript.trim();
  if (!spoken) return before;
  return before.trim() === "" ? spoken : `${before.replace(/\s+$/, "")} ${spoken}`;
}

export function startBrowserDictation(ctor: RecognitionCtor, lang: string, app: boolean, h: DictationHandlers): Dictation {
  const rec = new ctor();
  rec.continuous = true;
  rec.interimResults = true;
  rec.lang = lang;
  rec.onresult = (e) => {
    let text = "";
    for (let i = 0; i < e.results.length; i++) text += e.results[i]?.[0]?.transcript ?? "";
    h.onText(text);
  };
  rec.onerror = (e) => h.onError(dictationErrorKey(e.error, app));
  rec.onend = () => h.onEnd();
  rec.start();
  return { stop: () => rec.stop() };
}
