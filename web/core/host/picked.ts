// Files the desktop's picker handed over, as browser Files: every way a page takes files in
// (picker, input, drop, paste) then hands on the same thing.
import type { PickedFile } from "./types";

export const pickedToFile = (f: PickedFile): File => new File([f.blob], f.name, { type: f.type });
