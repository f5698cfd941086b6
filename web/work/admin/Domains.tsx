// E-mail domains: a typed domain is added trimmed and lower-cased once it passes the shared
// check; each unverified one shows the TXT record to publish and "Check now".

import { useId, useState } from "react";
import { isPlainObject } from "../../core/guards";
import { useTranslations } from "../../core/i18n/provider";
import { TextInput } from "../../kit/controls";
import { useAsync, useBusy } from "../async";
import { useWork } from "../context";
import { workRelativeTime } from "../format";
import { CopyField, WorkBadge, WorkButton, WorkEmpty, WorkField, WorkLoader, WorkSection } from "../kit";
import { normaliseDomain } from "./rules";
import styles from "./admin.module.css";

export interface DomainRow {
  id: string;
  domain: string;
  verifiedAt: string | null;
  autoJoin: boolean;
  txtRecord: string;
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");
const toDomain = (d: Record<string, unknown>): DomainRow => ({ id: str(d.id), domain: str(d.domain), verifiedAt: str(d.verifiedAt) || null, autoJoin: d.autoJoin === true, txtRecord: str(d.txtRecord) });
export const parseDomains = (v: unknown): DomainRow[] => (Array.isArray(v) ? v.filter(isPlainObject).map(toDomain) : []).filter((d) => d.id && d.domain);

export default function Domains() {
  const { client } = useWork();
  const load = useAsync(() => client.work.domains().then(parseDomains), [client]);
  return (
    <WorkLoader load={load}>
      {(domains) => (
        <>
          <AddDomain onAdded={(d) => load.setData((old) => [...(old ?? []), d])} />
          <DomainList domains={domains} onChanged={(d) => load.setData((old) => (old ?? []).map((x) => (x.id === d.id ? d : x)))} />
        </>
      )}
    </WorkLoader>
  );
}

function AddDomain({ onAdded }: { onAdded: (d: DomainRow) => void }) {
  const t = useTranslations("app.work.admin.domains");
  const { client, toast } = useWork();
  const [typed, setTyped] = useState("");
  const [error, setError] = useState<string | null>(null);
  const busy = useBusy();
  const id = useId();
  const add = () => {
    const domain = normaliseDomain(typed);
    if (!domain) {
      setError(t("invalid"));
      return;
    }
    setError(null);
    void busy.run(
      "add",
      async () => {
        const answer = await client.work.addDomain(domain);
        onAdded(isPlainObject(answer) ? toDomain(answer) : { id: domain, domain, verifiedAt: null, autoJoin: true, txtRecord: "" });
        toast(t("added", { domain }), "success");
        setTyped("");
      },
      setError,
    );
  };
  return (
    <WorkSection title={t("add.title")}>
      <form
        className={styles.toolbar}
        data-domain-form=""
        onSubmit={(e) => {
          e.preventDefault();
          add();
        }}
      >
        <div className={styles.search}>
          <WorkField label={t("add.label")} help={t("add.help")} error={error} htmlFor={id}>
            <TextInput id={id} value={typed} placeholder={t("add.placeholder")} onChange={(e) => setTyped(e.target.value)} autoComplete="off" spellCheck={false} />
          </WorkField>
        </div>
        <WorkButton kind="primary" type="submit" busy={busy.busy === "add"}>
          {t("add.button")}
        </WorkButton>
      </form>
    </WorkSection>
  );
}

function DomainList({ domains, onChanged }: { domains: DomainRow[]; onChanged: (d: DomainRow) => void }) {
  const t = useTranslations("app.work.admin.domains");
  const { client, toast } = useWork();
  const busy = useBusy();
  const check = (d: DomainRow) =>
    busy.run(
      `check:${d.id}`,
      async () => {
        // The record's id, not its name, identifies it to the service.
        const answer = await client.work.verifyDomain(d.id);
        const next = isPlainObject(answer) ? toDomain(answer) : d;
        onChanged(next.id ? next : d);
        if (next.verifiedAt) toast(t("verifiedToast", { domain: d.domain }), "success");
        else toast(t("dnsDelay"), "info");
      },
      (message) => void toast(`${message} ${t("dnsDelay")}`, "error"),
    );

  return (
    <WorkSection title={t("title")} sub={t("sub")}>
      {domains.length === 0 ? (
        <WorkEmpty icon="globe" title={t("empty.title")} body={t("empty.body")} />
      ) : (
        <ul className={styles.list} data-domains="">
          {domains.map((d) => (
            <li key={d.id} className={styles.row} data-domain={d.domain} data-verified={d.verifiedAt ? "yes" : "no"}>
              <div className={styles.rowMain}>
                <span className={styles.rowTitle}>
                  {d.domain}
                  {d.verifiedAt ? (
                    <WorkBadge tone="success" icon="check">
                      {t("verified")}
                    </WorkBadge>
                  ) : (
                    <WorkBadge tone="warning">{t("notVerified")}</WorkBadge>
                  )}
                </span>
                <span className={styles.muted}>
                  {d.verifiedAt ? t("verifiedAgo", { when: workRelativeTime(d.verifiedAt) }) : t("waitingDns")} · {d.autoJoin ? t("autoJoinOn") : t("autoJoinOff")}
                </span>
              </div>
              {!d.verifiedAt && (
                <>
                  <div className={styles.actions}>
                    <WorkButton size="sm" busy={busy.busy === `check:${d.id}`} onClick={() => void check(d)}>
                      {t("checkNow")}
                    </WorkButton>
                  </div>
                  <div className={styles.record} data-record="">
                    <span className={styles.muted}>{t("addRecord")}</span>
                    <span />
                    <span className={styles.muted}>{t("record.type")}</span>
                    <span className={styles.code}>TXT</span>
                    <span className={styles.muted}>{t("record.host")}</span>
                    <span className={styles.code}>
                      @ <span className={styles.muted}>{t("record.orDomain", { domain: d.domain })}</span>
                    </span>
                    <span className={styles.muted}>{t("record.value")}</span>
                    <CopyField value={d.txtRecord} label={t("record.valueLabel", { domain: d.domain })} />
                  </div>
                </>
              )}
            </li>
          ))}
        </ul>
      )}
    </WorkSection>
  );
}
