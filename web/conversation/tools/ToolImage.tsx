// A picture from a tool's output (a screenshot, an image the step returned). Tool output is the
// agent's data, so its images pass the same gate as a reply's: inline pictures and the app's own
// addresses load; other secure web images wait for "Load image"; anything else does not load.

import { MdImage } from "../../content/markdown/images";
import { imageSrc } from "../../content/markdown/image-src";

/** The address of a tool's image: screenshots often come as bare base64 of a PNG. */
export function toolImageAddress(image: string): string {
  const text = image.trim();
  return /^[a-z][a-z0-9+.-]*:/i.test(text) || text.startsWith("/") ? text : `data:image/png;base64,${text}`;
}

export function ToolImage({ image, alt, className }: { image: string; alt: string; className?: string }) {
  const src = toolImageAddress(image);
  const direct = imageSrc(src);
  if (direct) return <img className={className} src={direct} alt={alt} referrerPolicy="no-referrer" decoding="async" />;
  return src.toLowerCase().startsWith("https://") ? <MdImage src={src} alt={alt} /> : null;
}
