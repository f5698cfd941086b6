// The meeting-notes bot on the work home: the user's meetings with their status, the drawer that
// sends the bot (the link checked before any request; a teammate's page opens it too), and a
// meeting's notes. Statuses move by the service's "meeting_bot.updated" events, so nothing polls.
// Notes are written by an agent: shown as text, the one link (the tracker's) opened through the
// host when it is safe.

import { useEffect, useId, useState, type FormEvent } from "react";
import { isPlainObject } from "../core/guards";
import { getHost } from "../core/host/current";
import { useTranslations } from "../core/i18n/provider";
import { Link } from "../core/router/router";
import { useApp } from "../core/session/context";
import { Toggle, TextInput } from "../kit/controls";
import { inertLink } from "../kit/safe-url";
import { useAsync, useBusy } from "./async";
import { useWork } from "./context";
import { workDateTime, workShortDate } from "./format";
import { WorkBadge, WorkButton, WorkDialog, WorkDrawer, WorkEmpty, WorkField, WorkLoader, WorkSection, WorkSkeleton } from "./kit";
import { BOT_NAME, PLATFORMS, botMeetingLink, isBotStatus, splitAttendees, type BotStatus } from "./meetings";
import styles from "./home.module.css";
import type { Tone } from "../kit/states";

type Rec = Record<string, unknown>;
const recs = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isPlainObject) : []);
const str = (v: unknown): string => (typeof v === "string" ? v : "");

const STATUS_TONES: Readonly<Record<BotStatus, Tone>> = { scheduled: "neutral", joining: "accent", in_call: "accent", processing: "warning", ready: "success", failed: "danger", cancelled: "neutral" };

/** The meetings section of the home: the list, the send button and its drawer, the notes. */
export function Meetings() {
  const t = useTranslations("app.work.home.meetings");
  const m = useTranslations("app.work.meetings");
  const app = useApp();
  const { client } = useWork();
  const load = useAsync(() => client.work.meetingBots().then((a) => recs(isPlainObject(a) ? a.bots : a)), [client]);
  const [sending, setSending] = useState(false);
  const [open, setOpen] = useState<string | null>(null);
  const { setData } = load;

  useEffect(
    () =>
      app.onEventPrefix("meeting_bot", (body) => {
        const bot = isPlainObject(body) && isPlainObject(body.bot) ? body.bot : null;
        if (!bot || !str(bot.id)) return;
        setData((list = []) => (list.some((b) => b.id === bot.id) ? list.map((b) => (b.id === bot.id ? bot : b)) : [bot, ...list]));
      }),
    [app, setData],
  );

  return (
    <WorkSection
      title={t("title")}
      sub={t("sub")}
      actions={
        <WorkButton size="sm" icon="mic" onClick={() => setSending(true)}>
          {m("sendQuarn")}
        </WorkButton>
      }
    >
      <WorkLoader load={load}>
        {(bots) =>
          bots.length === 0 ? (
            <WorkEmpty icon="calendar" title={m("emptyTitle")} body={m("emptyBody")} />
          ) : (
            <ul className={styles.list}>
              {bots.map((b) => (
                <li key={str(b.id)}>
                  <button type="button" className={styles.row} data-meeting={str(b.id)} data-status={str(b.status)} onClick={() => setOpen(str(b.id))}>
                    <span className={styles.rowMain}>
                      <span className={styles.rowTitle}>{meetingTitle(b, m)}</span>
                      <span className={styles.muted}>
                        {PLATFORMS[str(b.platform)] ?? m("meetingWord")} · {workShortDate(b.createdAt)}
                      </span>
                    </span>
                    {isBotStatus(b.status) && <WorkBadge tone={STATUS_TONES[b.status]}>{m(`status.${b.status}`)}</WorkBadge>}
                  </button>
                </li>
              ))}
            </ul>
          )
        }
      </WorkLoader>
      {sending && <SendMeetingDrawer onClose={() => setSending(false)} onSent={(bot) => setData((list = []) => [bot, ...list.filter((b) => b.id !== bot.id)])} />}
      {open && <NotesDialog id={open} onClose={() => setOpen(null)} />}
    </WorkSection>
  );
}

function meetingTitle(b: Rec, m: ReturnType<typeof useTranslations>): string {
  return str(b.title) || m("callTitle", { platform: PLATFORMS[str(b.platform)] ?? "", meeting: m("meetingWord") }).trim();
}

interface DrawerData {
  spaces: Rec[];
  agents: Rec[];
  settings: Rec;
}

/** The drawer that sends the bot; from a teammate's page it opens with that teammate chosen. */
export function SendMeetingDrawer({ agentId: initialAgent, onClose, onSent }: { agentId?: string; onClose: () => void; onSent?: (bot: Rec) => void }) {
  const m = useTranslations("app.work.meetings");
  const { client, toast } = useWork();
  const ids = useId();
  const load = useAsync<DrawerData>(
    () =>
      Promise.all([client.work.spaces(), client.work.agents(), client.work.meetingSettings()]).then(([spaces, agents, settings]) => ({
        spaces: recs(spaces).filter((s) => s.role === "owner" || s.role === "editor"),
        agents: recs(agents).filter((a) => a.stage !== "retired"),
        settings: isPlainObject(settings) ? settings : {},
      })),
    [client],
  );
  const [link, setLink] = useState("");
  const [title, setTitle] = useState("");
  const [spaceId, setSpaceId] = useState<string | null>(null);
  const [agentId, setAgentId] = useState<string | null>(initialAgent ?? null);
  const [attendees, setAttendees] = useState("");
  const [autoJoin, setAutoJoin] = useState<boolean | null>(null);
  const [linkError, setLinkError] = useState<string | null>(null);
  const { busy, run } = useBusy();

  const data = load.data;
  const settings = data?.settings ?? {};
  const configured = settings.configured !== false;
  const chosenSpace = spaceId ?? (str(settings.spaceId) || "");
  const chosenAgent = agentId ?? (str(settings.agentId) || "");
  const agent = data?.agents.find((a) => a.id === chosenAgent);
  const savedAutoJoin = settings.autoJoin === true;
  const rule = str(settings.rule);

  const submit = (e?: FormEvent) => {
    e?.preventDefault();
    const meetingUrl = botMeetingLink(link);
    if (!meetingUrl) return setLinkError(m("linkError"));
    setLinkError(null);
    void run(
      "send",
      async () => {
        const answer = await client.work.sendMeetingBot({ meetingUrl, title: title.trim(), spaceId: chosenSpace || null, agentId: chosenAgent || null, attendees: splitAttendees(attendees) });
        if (autoJoin !== null && autoJoin !== savedAutoJoin) {
          await client.work.saveMeetingSettings({ autoJoin, spaceId: chosenSpace || null, agentId: chosenAgent || null, tracker: settings.tracker ?? null });
        }
        const bot = agent ? `${str(agent.name)} · ${BOT_NAME}` : BOT_NAME;
        toast(m("onTheWay", { bot }), "success");
        if (isPlainObject(answer) && isPlainObject(answer.bot)) onSent?.(answer.bot);
        onClose();
      },
      (message) => void toast(message, "error"),
    );
  };

  const formId = `${ids}-form`;
  return (
    <WorkDrawer
      open
      onClose={onClose}
      title={agent ? m("sendNamed", { name: str(agent.name) }) : m("sendQuarn")}
      sub={m("drawerSub")}
      footer={
        data && configured ? (
          <WorkButton kind="primary" type="submit" form={formId} icon="send" busy={busy === "send"}>
            {m("sendButton")}
          </WorkButton>
        ) : undefined
      }
    >
      <WorkLoader load={load} skeleton={<WorkSkeleton rows={4} />}>
        {(d) =>
          !configured ? (
            <WorkEmpty icon="mic" title={m("notSetUpTitle")} body={m("notSetUpBody")} />
          ) : (
            <form id={formId} className={styles.form} onSubmit={submit} noValidate data-meeting-form="">
              <WorkField label={m("linkLabel")} htmlFor={`${ids}-link`} error={linkError}>
                <TextInput id={`${ids}-link`} type="url" inputMode="url" value={link} aria-invalid={linkError ? true : undefined} onChange={(e) => {
                    setLink(e.target.value);
                    setLinkError(null);
                  }} placeholder="https://zoom.us/j/…" />
              </WorkField>
              <WorkField label={m("titleLabel")} htmlFor={`${ids}-title`}>
                <TextInput id={`${ids}-title`} value={title} onChange={(e) => setTitle(e.target.value)} placeholder={m("titlePlaceholder")} />
              </WorkField>
              <WorkField label={m("fileIn")} help={m("fileInHelp")} htmlFor={`${ids}-space`}>
                <select id={`${ids}-space`} className={styles.select} value={chosenSpace} onChange={(e) => setSpaceId(e.target.value)}>
                  <option value="">{m("mySpace")}</option>
                  {d.spaces.map((s) => (
                    <option key={str(s.id)} value={str(s.id)}>
                      {str(s.name)}
                    </option>
                  ))}
                </select>
              </WorkField>
              <WorkField label={m("teammateLabel")} help={m("teammateHelp")} htmlFor={`${ids}-agent`}>
                <select id={`${ids}-agent`} className={styles.select} value={chosenAgent} onChange={(e) => setAgentId(e.target.value)}>
                  <option value="">{m("quarnOnly")}</option>
                  {d.agents.map((a) => (
                    <option key={str(a.id)} value={str(a.id)}>
                      {str(a.name)}
                    </option>
                  ))}
                </select>
              </WorkField>
              <WorkField label={m("attendeesLabel")} help={m("attendeesHelp")} htmlFor={`${ids}-attendees`}>
                <TextInput id={`${ids}-attendees`} value={attendees} onChange={(e) => setAttendees(e.target.value)} placeholder="ada@example.com, grace@example.com" />
              </WorkField>
              <div className={styles.toggleRow}>
                <span>{m("autoJoin")}</span>
                <Toggle checked={autoJoin ?? savedAutoJoin} onChange={setAutoJoin} label={m("autoJoin")} />
              </div>
              {m.has(`rule.${rule}`) && <p className={styles.muted}>{m("orgRule", { rule: m(`rule.${rule}`) })}</p>}
              <p className={styles.muted}>{m("disclosure")}</p>
            </form>
          )
        }
      </WorkLoader>
    </WorkDrawer>
  );
}

const FOLLOW_STATES = new Set(["pending", "approved", "sent", "denied", "expired", "skipped"]);

function NotesDialog({ id, onClose }: { id: string; onClose: () => void }) {
  const m = useTranslations("app.work.meetings");
  const { client } = useWork();
  const load = useAsync(() => client.work.meetingNotes(id).then((a) => (isPlainObject(a) ? a : {})), [client, id]);
  const bot = isPlainObject(load.data?.bot) ? load.data.bot : null;
  return (
    <WorkDialog open onClose={onClose} title={m("notesTitle")} sub={bot ? m("notesSub", { title: meetingTitle(bot, m), when: workDateTime(bot.createdAt) }) : undefined}>
      <WorkLoader load={load}>
        {(answer) => {
          const notes = isPlainObject(answer.notes) ? answer.notes : null;
          if (!notes) {
            const failed = bot?.status === "failed" || bot?.status === "cancelled";
            return <WorkEmpty icon="clock" title={failed ? m("botFailed") : bot?.status === "ready" ? m("noNotes") : m("notReady")} body={failed ? undefined : m("notReadyBody")} />;
          }
          return <Notes notes={notes} />;
        }}
      </WorkLoader>
    </WorkDialog>
  );
}

function Notes({ notes }: { notes: Rec }) {
  const m = useTranslations("app.work.meetings");
  const decisions = Array.isArray(notes.decisions) ? notes.decisions.filter((d): d is string => typeof d === "string") : [];
  const items = recs(notes.actionItems);
  const follow = isPlainObject(notes.followUp) ? notes.followUp : null;
  const crm = isPlainObject(notes.crm) ? notes.crm : null;
  const crmCount = crm && typeof crm.proposals === "number" ? crm.proposals : 0;
  return (
    <div className={styles.notes} data-notes="">
      <h3 className={styles.subhead}>{m("summary")}</h3>
      <p>{str(notes.summary) || m("none")}</p>
      <h3 className={styles.subhead}>{m("decisions")}</h3>
      {decisions.length ? (
        <ul className={styles.bullets}>
          {decisions.map((d, i) => (
            <li key={i}>{d}</li>
          ))}
        </ul>
      ) : (
        <p className={styles.muted}>{m("none")}</p>
      )}
      <h3 className={styles.subhead}>{m("actionItems")}</h3>
      {items.length ? (
        <ul className={styles.list}>
          {items.map((it, i) => (
            <li key={i} className={styles.item} data-action-item="">
              <span className={styles.rowMain}>
                <span className={styles.rowTitle}>{str(it.text)}</span>
                <span className={styles.muted}>{m("ownerDue", { owner: str(it.owner) || m("none"), due: workShortDate(it.due) })}</span>
              </span>
              <Filed filed={it.filed} />
            </li>
          ))}
        </ul>
      ) : (
        <p className={styles.muted}>{m("none")}</p>
      )}
      {follow && (
        <>
          <h3 className={styles.subhead}>{m("followUp")}</h3>
          <p className={styles.item}>
            <span className={styles.rowMain}>{str(follow.subject)}</span>
            {FOLLOW_STATES.has(str(follow.status)) && <WorkBadge tone={follow.status === "sent" ? "success" : follow.status === "pending" ? "warning" : "neutral"}>{m(`followStatus.${str(follow.status)}`)}</WorkBadge>}
          </p>
        </>
      )}
      {crmCount > 0 && (
        <p className={styles.item} data-crm="">
          <span className={styles.rowMain}>{m("crmProposals", { count: crmCount })}</span>
          <Link href="/app/work/approvals" className={styles.link}>
            {m("crmApprovals")}
          </Link>
        </p>
      )}
    </div>
  );
}

function Filed({ filed }: { filed: unknown }) {
  const m = useTranslations("app.work.meetings");
  if (!isPlainObject(filed)) return <WorkBadge>{m("notFiled")}</WorkBadge>;
  if (filed.kind === "task") return <WorkBadge tone="accent">{m("teammateTask", { name: str(filed.name) })}</WorkBadge>;
  const url = inertLink(str(filed.url));
  const label = str(filed.ref) ? `${m("tracker")} · ${str(filed.ref)}` : m("tracker");
  return url && !url.startsWith("/") ? (
    <button type="button" className={styles.link} onClick={() => void getHost().openExternal(url)}>
      {label}
    </button>
  ) : (
    <WorkBadge tone="accent">{label}</WorkBadge>
  );
}
