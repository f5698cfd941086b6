// One highlight.js (through lowlight) for whatever loads this module, the page or the diff
// worker, each grammar registered the first time something asks for it: building all of them
// up front is a long task, and most pages only ever meet a few languages.
import { common, createLowlight } from "lowlight";

export const lowlight = createLowlight();
const GRAMMARS = common as Record<string, (typeof common)[keyof typeof common]>;

/** The highlight.js language `name`, registered now if it was not yet; null when there is none. */
export function grammar(name: string): string | null {
  if (!Object.hasOwn(GRAMMARS, name)) return null;
  if (!lowlight.registered(name)) lowlight.register({ [name]: GRAMMARS[name]! });
  return name;
}
