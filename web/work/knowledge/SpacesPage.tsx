// The organisation's knowledge spaces ("/app/work/spaces"), grouped by kind, each row with its
// classification and the user's place in it; "New space" makes one and opens it.

import { useId, useState } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { Link, useRouter } from "../../core/router/router";
import { TextArea, TextInput, Toggle } from "../../kit/controls";
import { AppIcon } from "../../kit/icons/app";
import { errorMessage } from "../../core/client/errors";
import { useAsync } from "../async";
import { useWork } from "../context";
import { WorkBadge, WorkButton, WorkDialog, WorkEmpty, WorkField, WorkLoader, WorkPage, WorkPageHeader } from "../kit";
import { CLASSIFICATIONS } from "../labels";
import { CLASSIFICATION_KEYS, KIND_GLYPHS, SPACE_KINDS, classificationTone, readSpace, readSpaces, type Classification, type Space, type SpaceKind } from "./data";
import styles from "./spaces.module.css";

export default function SpacesPage() {
  const t = useTranslations("app.work.spaces");
  const { client, can } = useWork();
  const load = useAsync(() => client.work.spaces().then(readSpaces), [client]);
  const [creating, setCreating] = useState(false);
  return (
    <WorkPage>
      <div data-page="work-spaces" className={styles.page}>
        <WorkPageHeader
          title={t("title")}
          lede={t("lede")}
          actions={
            can("spaces.create") ? (
              <WorkButton kind="primary" icon="plus" onClick={() => setCreating(true)}>
                {t("newSpace")}
              </WorkButton>
            ) : undefined
          }
        />
        <WorkLoader load={load}>
          {(spaces) => (spaces.length === 0 ? <WorkEmpty icon="folder" title={t("emptyTitle")} body={t("emptyBody")} /> : <SpaceGroups spaces={spaces} />)}
        </WorkLoader>
        <NewSpaceDialog open={creating} onClose={() => setCreating(false)} />
      </div>
    </WorkPage>
  );
}

function SpaceGroups({ spaces }: { spaces: Space[] }) {
  const t = useTranslations("app.work.spaces");
  const known = new Set<string>(SPACE_KINDS);
  const kinds = [...SPACE_KINDS, ...new Set(spaces.map((s) => s.kind).filter((k) => !known.has(k)))];
  return (
    <div className={styles.groups}>
      {kinds.map((kind) => {
        const list = spaces.filter((s) => s.kind === kind);
        if (list.length === 0) return null;
        const named = known.has(kind) || kind === "class";
        return (
          <section key={kind} className={styles.group} data-kind={kind} aria-labelledby={`kind-${kind}`}>
            <h2 id={`kind-${kind}`} className={styles.groupTitle}>
              {named ? t(`kind.${kind}.label`) : kind}
            </h2>
            {named && <p className={styles.muted}>{t(`kind.${kind}.sub`)}</p>}
            <ul className={styles.list}>
              {list.map((s) => (
                <SpaceRow key={s.id} space={s} />
              ))}
            </ul>
          </section>
        );
      })}
    </div>
  );
}

function SpaceRow({ space }: { space: Space }) {
  const t = useTranslations("app.work.spaces");
  const glyph = Object.hasOwn(KIND_GLYPHS, space.kind) ? KIND_GLYPHS[space.kind as SpaceKind] : "folder";
  return (
    <li>
      <Link href={`/app/work/spaces/${encodeURIComponent(space.id)}`} className={styles.row} data-space={space.name}>
        <span className={styles.glyph}>
          <AppIcon name={glyph} size={18} />
        </span>
        <span className={styles.rowMain}>
          <span className={styles.rowTitle}>{space.name}</span>
          {space.description && <span className={styles.muted}>{space.description}</span>}
        </span>
        <span className={styles.badges}>
          {space.classification && (
            <WorkBadge tone={classificationTone(space.classification)} icon={space.classification === "restricted" ? "lock" : undefined}>
              {CLASSIFICATIONS[space.classification]}
            </WorkBadge>
          )}
          {space.role ? <WorkBadge tone="accent">{t(`role.${space.role}`)}</WorkBadge> : <WorkBadge>{t("notMember")}</WorkBadge>}
          {!space.discoverable && <WorkBadge icon="eye">{t("hiddenFromHints")}</WorkBadge>}
        </span>
        <AppIcon name="chevron-right" size={16} />
      </Link>
    </li>
  );
}

function NewSpaceDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const t = useTranslations("app.work.spaces");
  const { client, toast } = useWork();
  const router = useRouter();
  const ids = useId();
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const [kind, setKind] = useState<SpaceKind>("team");
  const [classification, setClassification] = useState<Classification>("internal");
  const [discoverable, setDiscoverable] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [nameError, setNameError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const restricted = kind === "restricted";

  const submit = async () => {
    if (!name.trim()) return setNameError(t("create.nameRequired"));
    setBusy(true);
    setError(null);
    try {
      const answer = readSpace(
        await client.work.createSpace({ name: name.trim(), description: description.trim(), kind, classification: restricted ? "restricted" : classification, discoverable: restricted ? false : discoverable }),
      );
      toast(t("create.created", { name: name.trim() }), "success");
      setName("");
      setDescription("");
      onClose();
      if (answer) router.push(`/app/work/spaces/${encodeURIComponent(answer.id)}`);
    } catch (err) {
      // What was typed stays for another try.
      setError(errorMessage(err));
    } finally {
      setBusy(false);
    }
  };

  return (
    <WorkDialog
      open={open}
      onClose={onClose}
      title={t("create.title")}
      sub={t("create.description")}
      footer={
        <WorkButton kind="primary" busy={busy} type="submit" form={`${ids}-form`}>
          {t("create.submit")}
        </WorkButton>
      }
    >
      <form
        id={`${ids}-form`}
        className={styles.form}
        data-new-space=""
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <WorkField label={t("create.name")} htmlFor={`${ids}-name`} error={nameError}>
          <TextInput
            id={`${ids}-name`}
            value={name}
            maxLength={80}
            placeholder={t("create.namePlaceholder")}
            onChange={(e) => {
              setName(e.target.value);
              setNameError(null);
            }}
          />
        </WorkField>
        <WorkField label={t("create.descriptionLabel")} htmlFor={`${ids}-description`}>
          <TextArea id={`${ids}-description`} value={description} rows={2} maxLength={500} placeholder={t("create.descriptionPlaceholder")} onChange={(e) => setDescription(e.target.value)} />
        </WorkField>
        <fieldset className={styles.kinds}>
          <legend className={styles.fieldLabel}>{t("create.whoFor")}</legend>
          {SPACE_KINDS.map((k) => (
            <label key={k} className={styles.kind} data-selected={k === kind || undefined}>
              <input type="radio" name={`${ids}-kind`} value={k} checked={k === kind} onChange={() => setKind(k)} />
              <AppIcon name={KIND_GLYPHS[k]} size={16} />
              <span className={styles.rowMain}>
                <span className={styles.rowTitle}>{t(`kind.${k}.label`)}</span>
                <span className={styles.muted}>{t(`kind.${k}.sub`)}</span>
              </span>
            </label>
          ))}
          <span className={styles.muted}>{t("create.kindHelp")}</span>
        </fieldset>
        <WorkField label={t("create.classification")} htmlFor={`${ids}-class`} help={t("create.classificationHelp")}>
          <select id={`${ids}-class`} className={styles.select} value={restricted ? "restricted" : classification} disabled={restricted} onChange={(e) => setClassification(e.target.value as Classification)}>
            {CLASSIFICATION_KEYS.map((c) => (
              <option key={c} value={c}>
                {CLASSIFICATIONS[c]}
              </option>
            ))}
          </select>
        </WorkField>
        {restricted ? (
          <p className={styles.muted}>{t("create.hintsRestricted")}</p>
        ) : (
          <div className={styles.toggleRow}>
            <span className={styles.rowMain}>
              <span className={styles.rowTitle}>{t("create.hintsLabel")}</span>
              <span className={styles.muted}>{t("create.hintsHelp")}</span>
            </span>
            <Toggle checked={discoverable} onChange={setDiscoverable} label={t("create.hintsLabel")} />
          </div>
        )}
        {error && (
          <p className={styles.error} role="alert">
            {error}
          </p>
        )}
      </form>
    </WorkDialog>
  );
}
