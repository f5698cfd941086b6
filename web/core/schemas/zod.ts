// The one place the schema library is imported. The pages run under a content-security policy
// without 'unsafe-eval', so the library must never compile parsers with `new Function`. Its
// object schemas decide this when they are constructed, and ES modules run an imported module's
// body before the importer's, so configuring here — and importing `z` only from here — makes
// every schema in this folder jitless.
import { z } from "zod";

z.config({ jitless: true });

export { z };
