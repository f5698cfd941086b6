// Uploads and the streams: one message's answer, a session's events and the live connection.

import type { ClientCore } from "../core";
import { chatStream, type ChatOptions } from "../../live/chat";
import { connectLive, type ConnectOptions, type LiveConnection } from "../../live/connect";
import type { StreamEvent } from "../../live/normalise";
import { followSession, type AttachOptions } from "../../live/session";
import { uploadFile, type UploadFile, type UploadOptions } from "../upload";

export const liveMethods = {
  /** Uploads a file to the cloud instance: one request up to 1 MiB, resumable chunks beyond. */
  uploadFile(this: ClientCore, file: UploadFile, options: UploadOptions = {}): Promise<unknown> {
    return uploadFile(this, file, options);
  },

  /** Sends one user message and streams the run's answer; resolves when the stream ends. */
  chat(
    this: ClientCore,
    sessionId: string,
    message: string,
    onEvent: (event: StreamEvent) => void,
    signal?: AbortSignal | null,
    attachments?: readonly unknown[] | null,
    metadata?: Record<string, unknown> | null,
    options?: ChatOptions,
  ): Promise<void> {
    return chatStream(this, sessionId, message, onEvent, signal, attachments, metadata, options);
  },

  /** Follows a session's event stream, reconnecting, until stopped. */
  attach(this: ClientCore, sessionId: string, onEvent: (event: StreamEvent) => void, options?: AttachOptions): Promise<void> {
    return followSession(this, sessionId, onEvent, options);
  },

  /** Opens this page's live connection. */
  connect(this: ClientCore, options?: ConnectOptions): LiveConnection {
    return connectLive(this, options);
  },
};
