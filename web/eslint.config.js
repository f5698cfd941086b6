import js from "@eslint/js";
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import layers from "./scripts/layers.mjs";

export default tseslint.config(
  { ignores: ["dist", "node_modules"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["**/*.{ts,tsx}"],
    languageOptions: { globals: { ...globals.browser } },
    plugins: { "react-hooks": reactHooks, layers },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
      // Zod must come configured without code generation (the pages' policy has no unsafe-eval).
      "no-restricted-imports": ["error", { paths: [{ name: "zod", message: "Import z from core/schemas." }] }],
      // Imports go down the layers (scripts/layers.mjs says which way is down).
      "layers/imports": "error",
      "layers/no-cross-folder-circle": "error",
    },
  },
  { files: ["core/schemas/zod.ts"], rules: { "no-restricted-imports": "off" } },
);
