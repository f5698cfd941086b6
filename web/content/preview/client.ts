// The platform client's methods the viewer and the inline code use.

import { createContext, useContext, useEffect, useState } from "react";
import { getAmbrelClient, type FileAddressOptions } from "../../core/client";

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
  const source = useContext(PreviewClientContext);
  const [client, setClient] = useState<PreviewClient | null>(null);
  useEffect(() => {
    let live = true;
    source().then(
      (c) => live && setClient(c),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [source]);
  return client;
}

/** The path a media player streams a platform file from. */
export const fileStreamPath = (id: string) => `/ambrel-cloud/files/media/${id}/stream`;
