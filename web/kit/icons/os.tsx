// Operating-system marks on a 16 × 16 grid; the macOS and Windows marks are filled.

export type OsName = "macos" | "windows" | "linux" | "other" | "cloud";

/** The mark for a device's system name: "cloud" stays cloud, then macOS, Windows, Linux, else other. */
export function osOf(system: string): OsName {
  const s = system.toLowerCase();
  if (s === "cloud") return "cloud";
  if (s.includes("mac") || s.includes("darwin") || /os ?x/.test(s)) return "macos";
  if (s.includes("win")) return "windows";
  if (/linux|ubuntu|debian|fedora|arch/.test(s)) return "linux";
  return "other";
}

const MARKS: Record<OsName, { d: string[]; filled?: boolean }> = {
  macos: { d: ["M10.6 2.2c.1.9-.3 1.8-.8 2.3-.6.6-1.3.9-2 .8-.1-.8.3-1.7.8-2.2.5-.6 1.3-.9 2-.9zM13 11.3c-.4.8-.6 1.2-1.1 1.9-.7 1-1.5 2.1-2.6 2.1-1 0-1.2-.6-2.5-.6s-1.6.6-2.5.6c-1.1 0-1.9-1-2.5-2C.3 10.8.1 7.8 1.2 6.2 2 5.1 3.2 4.4 4.3 4.4c1.1 0 1.8.6 2.7.6.9 0 1.4-.6 2.7-.6 1 0 2 .5 2.7 1.4-2.4 1.3-2 4.7.6 5.5z"], filled: true },
  windows: { d: ["M1.5 3.2 6.8 2.5v5H1.5zM7.8 2.3l6.7-.9v6.1H7.8zM1.5 8.5h5.3v5l-5.3-.7zM7.8 8.5h6.7v6.1l-6.7-.9z"], filled: true },
  linux: { d: ["M8 1.8c-1.6 0-2.4 1.3-2.4 3 0 1.3-.6 2-1.3 3.1C3.6 9 3 10.4 3.3 11.8", "M8 1.8c1.6 0 2.4 1.3 2.4 3 0 1.3.6 2 1.3 3.1.7 1.1 1.3 2.5 1 3.9", "M4 12.3c-.8.3-1.5.8-1 1.4.6.7 2.4.6 3.2 0M12 12.3c.8.3 1.5.8 1 1.4-.6.7-2.4.6-3.2 0M6.2 13.8c.6.3 3 .3 3.6 0"] },
  other: { d: ["M2.5 3.5h11v7.5h-11zM6 13.5h4M8 11v2.5"] },
  cloud: { d: ["M4.8 12.5a3 3 0 0 1-.4-6 4 4 0 0 1 7.6 1 2.5 2.5 0 0 1-.4 5z"] },
};

export function OsIcon({ os, size = 16, className }: { os: OsName | (string & {}); size?: number; className?: string }) {
  const mark = MARKS[Object.hasOwn(MARKS, os) ? (os as OsName) : "other"];
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 16 16"
      fill={mark.filled ? "currentColor" : "none"}
      stroke={mark.filled ? "none" : "currentColor"}
      strokeWidth={1.4}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      className={className}
    >
      {mark.d.map((d, i) => (
        <path key={i} d={d} />
      ))}
    </svg>
  );
}
