// The platform client: the front end's road to the service.
export { AmbrelClient, TOKENS_KEY, TOKENS_CHANNEL, REFRESH_LOCK, NO_WAKE_HEADER, DEV_KEY_HEADER, parseTokenRecord } from "./client";
export type { AmbrelClientOptions, ClientOrigin, DeviceInfo, RequestOptions, SignInAnswer, TokenChannel, TokenRecord } from "./client";
export { getAmbrel, getAmbrelClient, buildAmbrel, applySameOrigin } from "./ambrel";
export type { Ambrel, AmbrelRuntime, BuildOptions, ServiceConfig } from "./ambrel";
export {
  AmbrelApiError,
  errorFromResponse,
  parseRetryAfter,
  errorMessage,
  clientText,
  clientLocale,
  invalidFields,
  needsUpdate,
  setClientTranslator,
  setServiceTextRewrite,
} from "./errors";
export { DEVICE_KEY, deviceKeyFromSeed, loadDeviceKey, type DeviceKey } from "./device-key";
export { encodeBase64url, decodeBase64url } from "./base64url";
export { safeNextPath, webDeviceName } from "./helpers";
export { edition, isSelfHosted, emailCodesOffered, type Edition } from "./edition";
export { webLocks, type LockRunner } from "./locks";
export { sniffKind, contentMismatch, type SniffedKind, type ContentMismatch } from "./sniff";
export { SINGLE_REQUEST_MAX, type UploadFile, type UploadOptions } from "./upload";
export { FactoryError, isLoopbackUrl } from "./methods/index";
export type {
  ClientMethods,
  Computer,
  UsageQuery,
  ChatListEntry,
  ChangeOutcome,
  ChangeRecord,
  ApprovalHistoryEntry,
  MessagesPage,
  Screens,
  ScreensStreamOptions,
  ListFilesOptions,
  FileAddressOptions,
  BridgeAddress,
  FactoryApi,
  SwarmApi,
  RunSnapshot,
  SwarmAsk,
  TimeApi,
  AgentsApi,
  ShopifyApi,
  WorkApi,
} from "./methods/index";
