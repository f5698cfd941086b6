// What rendered replies need from around them: the platform client (file bytes, media
// addresses, download jobs, title cards) and, where the page has them, the file card, the file
// viewer, the image viewer and the study cards. Pages that have more to offer provide them;
// without a provider the client is the page's own and the rest falls back to plain links.
import { createContext, useContext, useEffect, useState, type ReactNode } from "react";
import { getAmbrelClient, type FileAddressOptions } from "../../core/client";

/** The platform client's methods that rendered text uses. */
export interface MarkdownClient {
  readonly apiUrl: string;
  edgeUrl: string;
  fetchFile(id: string, options?: FileAddressOptions & { signal?: AbortSignal }): Promise<Response>;
  mediaUrl(path: string): Promise<string>;
  mediaJob(id: string, signal?: AbortSignal): Promise<unknown>;
  cancelMediaJob(id: string): Promise<unknown>;
  titleCard(id: string, signal?: AbortSignal): Promise<unknown>;
  titleCardImage(id: string, signal?: AbortSignal): Promise<Response>;
}

export interface FileCardRef {
  id: string;
  name: string;
  /** Figures and tables the reply mentions, when this is the reply's one PDF. */
  mentions?: string[];
}

export interface StudyRef {
  kind: string;
  id: string;
  label: string;
}

export interface ViewerImage {
  src: string;
  alt: string;
}

export interface MarkdownServices {
  client: () => Promise<MarkdownClient>;
  /** A file card for a platform file (the files area's card); a chip when absent. */
  fileCard?: (ref: FileCardRef) => ReactNode;
  /** Opens a platform file, at a page for citations. */
  openFile?: (ref: FileCardRef & { page: number | null }) => void;
  /** Opens the image viewer on the loaded images of a message. */
  openImages?: (images: ViewerImage[], index: number) => void;
  /** The learning tools' card of a study item; a link chip when absent. */
  studyCard?: (ref: StudyRef) => ReactNode;
}

const DEFAULT: MarkdownServices = { client: getAmbrelClient };
const ServicesContext = createContext<MarkdownServices>(DEFAULT);

export function MarkdownServicesProvider({ value, children }: { value: Partial<MarkdownServices>; children?: ReactNode }) {
  const parent = useContext(ServicesContext);
  return <ServicesContext.Provider value={{ ...parent, ...value }}>{children}</ServicesContext.Provider>;
}

export const useMarkdownServices = () => useContext(ServicesContext);

/** What `source` resolves to, once it has (null before, and when it fails). */
export function useReady<T>(source: () => Promise<T>): T | null {
  const [ready, setReady] = useState<T | null>(null);
  useEffect(() => {
    let live = true;
    source().then(
      (c) => live && setReady(() => c),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [source]);
  return ready;
}

/** The client once it is ready (null before). */
export function useMarkdownClient(): MarkdownClient | null {
  return useReady(useMarkdownServices().client);
}
