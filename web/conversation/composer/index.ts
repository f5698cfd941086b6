// The composer: the message box of the chat page, its drafts and attachments.
export { Composer } from "./Composer";
export { DropZone } from "./DropZone";
export { draftStoreFor, resetDrafts, useDraft } from "./useDraft";
export { DraftStore, DRAFT_PREFIX } from "./drafts";
export { sessionKeyFor } from "../outbox";
export type { ComposerFile, ComposerHandle, ComposerProps, SendFn, SendOptions, ModelTier } from "./contract";
