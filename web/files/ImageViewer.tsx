// Pictures of a message in the file viewer, moving between them as between files.
import { Suspense } from "react";
import { FilePreviewLazy, type PreviewItem } from "../content/preview";

export interface ViewerImage {
  src: string;
  alt: string;
}

export function ImageViewer({ images, index, onClose }: { images: readonly ViewerImage[]; index: number; onClose(): void }) {
  const items: PreviewItem[] = images.map((img, i) => ({ src: img.src, name: img.alt || `${i + 1}`, kind: "image" }));
  if (items.length === 0) return null;
  return (
    <Suspense fallback={null}>
      <FilePreviewLazy items={items} index={index} onClose={onClose} />
    </Suspense>
  );
}
