import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { createTranslator, type Messages } from "./translator";

// The shipped catalogues, as the app formats them: a count's noun takes the form its number asks for.
const files = (code: string) => ({ app: { files: JSON.parse(readFileSync(join(__dirname, "../../locales", code, "app/files.json"), "utf8")) } }) as unknown as Messages;

describe("counts of files in the catalogues", () => {
  it.each([
    ["ru", 1, "Выбран 1 файл", "1 файл в этом сообщении"],
    ["ru", 2, "Выбрано 2 файла", "2 файла в этом сообщении"],
    ["ru", 5, "Выбрано 5 файлов", "5 файлов в этом сообщении"],
    ["ru", 21, "Выбран 21 файл", "21 файл в этом сообщении"],
    ["uk", 1, "Вибрано 1 файл", "1 файл у цьому повідомленні"],
    ["uk", 2, "Вибрано 2 файли", "2 файли у цьому повідомленні"],
    ["uk", 5, "Вибрано 5 файлів", "5 файлів у цьому повідомленні"],
    ["uk", 21, "Вибрано 21 файл", "21 файл у цьому повідомленні"],
  ])("%s %i", (code, count, selection, tray) => {
    const t = createTranslator(code, files(code));
    expect(t("app.files.selection", { count })).toBe(selection);
    expect(t("app.files.tray.label", { count })).toBe(tray);
  });
});
