// The platform client's methods the viewer and the inline code use.

import { createContext, useContext } from "react";
import { getAmbrelClient, type FileAddressOptions } from "../../core/client";
import { useReady } from "../markdown/services";

export interface PreviewClient {
  fetchFile(id: string, options?: FileAddressOptions & { signal?: AbortSignal; headers?: HeadersInit }): Promise<Response>;
  mediaUrl(path: string): Promise<string>;
  fileMeta(id: string): Promise<unknown>;
}

export type PreviewClientSource = () => Promise<PreviewClient>;

/** Where the viewer gets its client: the page's own unless a test or page provides another. */
export const PreviewClientContext = createContext<PreviewClientSource>(getAmbrelClient);

/** The client once it is ready (null before). */
export function usePreviewClient(): PreviewClient | null {
  return useReady(useContext(PreviewClientContext));
}

/** The path a media player streams a platform file from. */
export const fileStreamPath = (id: string) => `/ambrel-cloud/files/media/${id}/stream`;
