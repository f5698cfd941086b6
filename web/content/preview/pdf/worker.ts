// The PDF library's worker, built into the program's own assets (the policy admits no other
// script source) and run as a module worker.
import "./polyfills";
import "pdfjs-dist/build/pdf.worker.min.mjs";
